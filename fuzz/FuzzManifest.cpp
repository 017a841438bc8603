// The update control file reader and the signature check. A control file
// that reads gives a four-number version, at least one file, plain and
// distinct file names, 32-byte hashes and sizes in range, and written out
// again it reads back the same. Signed with a test key it verifies; a changed
// byte or a signature text taken from the input does not.
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdatePublisher.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

using namespace rt;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const QByteArray kSeed = QByteArray::fromHex(
    "4f1c2d3e5a6b7c8d9e0f112233445566778899aabbccddeeff00112233445566");

bool sameFiles(const QList<UpdateFileEntry> &a, const QList<UpdateFileEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].size != b[i].size || a[i].sha256 != b[i].sha256)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray control(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QString publicKey = UpdatePublicKeyHex(kSeed);

    QString error;
    const std::optional<UpdateManifest> m = ParseUpdateManifest(control, &error);
    check(m.has_value() == error.isEmpty());
    if (m) {
        check(ParseVersion(m->version).has_value());
        check(!m->files.isEmpty());
        QSet<QString> names;
        for (const UpdateFileEntry &f : m->files) {
            check(IsPlainFileName(f.name) && !names.contains(f.name));
            names.insert(f.name);
            check(f.sha256.size() == 32 && f.size >= 0 && f.size <= (qint64(1) << 32));
        }
        const std::optional<UpdateManifest> again = ParseUpdateManifest(
            MakeUpdateControl(m->version, m->files));
        check(again && again->version == m->version && sameFiles(again->files, m->files));
        // Unreadable versions are never newer; a version is not newer than itself.
        check(!IsNewerVersion(m->version, m->version));
    }

    // The input is no signature of itself, and its own signature holds only
    // for exactly these bytes.
    check(!VerifyUpdateSignature(control, control, publicKey));
    if (size <= 512) {
        const QByteArray signature = SignUpdateControl(control, kSeed);
        check(VerifyUpdateSignature(control, signature, publicKey));
        if (!control.isEmpty()) {
            QByteArray changed = control;
            changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
            check(!VerifyUpdateSignature(changed, signature, publicKey));
        }
    }

    // Hex decoding gives exactly the asked size or nothing.
    const QByteArray decoded = DecodeHex(control, 32);
    check(decoded.isEmpty() || (decoded.size() == 32 && decoded.toHex() == control.toLower()));
    return 0;
}
