/*
 * Reads a version text from an ELF64 file by memory-mapping the file and finding the
 * section-header table and the section-name string table. It then takes the first SHT_NOTE section
 * with the wanted name and rewrites its four dot-separated numbers. Every offset and length read
 * from the file is checked against the mapped size before use. Any mismatch gives an empty string.
 */
#include "util/GlobalModule.h"

#include <QFile>

#include <cstring>
#include <elf.h>

namespace rt {

// The build writes the program's version into an ELF note section named
// ".note.ridertrak" (owner "RIDERTRAK", type 1, four 16-bit numbers as text).
// Reading the section table instead of scanning the bytes keeps a copy of the
// owner name elsewhere in the file from being taken for the note.
QString FileVersionText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // The file must be large enough for an ELF header and at most 2 GiB.
    if (size < qint64(sizeof(Elf64_Ehdr)) || size > (qint64(1) << 31))
        return {};
    const uchar *data = file.map(0, size);
    if (!data)
        return {};
    // The test is written as a subtraction so that off + len can never overflow.
    auto inside = [size](quint64 off, quint64 len) {
        return off <= quint64(size) && len <= quint64(size) - off;
    };
    Elf64_Ehdr eh;
    std::memcpy(&eh, data, sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum ||
        !inside(eh.e_shoff, quint64(eh.e_shnum) * sizeof(Elf64_Shdr)))
        return {};
    auto section = [&](int i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, data + eh.e_shoff + quint64(i) * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    const Elf64_Shdr names = section(eh.e_shstrndx);
    if (!inside(names.sh_offset, names.sh_size))
        return {};
    static const char wanted[] = ".note.ridertrak";
    for (int i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        // sizeof wanted counts the terminating NUL, so a section name that only begins with
        // ".note.ridertrak" does not match.
        if (sh.sh_type != SHT_NOTE || sh.sh_name + sizeof wanted > names.sh_size)
            continue;
        if (std::memcmp(data + names.sh_offset + sh.sh_name, wanted, sizeof wanted) != 0)
            continue;
        if (!inside(sh.sh_offset, sh.sh_size) || sh.sh_size < sizeof(Elf64_Nhdr))
            return {};
        Elf64_Nhdr nh;
        std::memcpy(&nh, data + sh.sh_offset, sizeof nh);
        // The note's owner name is padded to a multiple of four. With n_namesz 10 this gives 12,
        // and the descriptor then starts at 12 + 12 = 24.
        const quint64 nameLen = (quint64(nh.n_namesz) + 3) & ~quint64(3);
        const quint64 descOff = sizeof nh + nameLen;
        if (nh.n_type != 1 || descOff + nh.n_descsz > sh.sh_size)
            return {};
        const char *desc = reinterpret_cast<const char *>(data + sh.sh_offset + descOff);
        // The text ends at the first NUL inside the descriptor, or at n_descsz if there is none.
        const QString text = QString::fromLatin1(desc, qstrnlen(desc, nh.n_descsz));
        const QStringList parts = text.split(u'.');
        if (parts.size() != 4)
            return {};
        QStringList numbers;
        for (const QString &p : parts) {
            bool ok = false;
            const uint n = p.toUInt(&ok);
            if (!ok || n > 0xFFFF)
                return {};
            numbers << QString::number(n);
        }
        return numbers.join(u'.');
    }
    return {};
}

} // namespace rt
