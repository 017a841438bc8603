// The program's version as an ELF note, read back by FileVersionText for the
// window title. The note must stay in the file even though nothing refers to it.
#include <cstdint>

namespace {
struct VersionNote {
    std::uint32_t namesz;
    std::uint32_t descsz;
    std::uint32_t type;
    char name[12];
    char desc[24];
};
} // namespace

extern const VersionNote ridertrakVersionNote;
__attribute__((section(".note.ridertrak"), used, aligned(4)))
const VersionNote ridertrakVersionNote = {10, sizeof(VersionNote::desc), 1, "RIDERTRAK", RIDERTRAK_VERSION};
