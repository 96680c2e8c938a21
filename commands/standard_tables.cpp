/*
 * Defines the field layouts of the employee and shift tables and writes new, empty table files.
 * Each layout is a list of fields passed through withOffsets, which fills in the byte positions.
 * createTableFile checks a layout with writableStructure before it touches the disk, then writes
 * and syncs the file, returning 0 or an error number.
 */
#include "commands/standard_tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tables/dbf_file.h"

namespace qtc {

namespace {

FieldDesc field(const char* name, FieldType type, int width, int decimals = 0) {
    FieldDesc f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = decimals;
    return f;
}

// Offsets as the file layout places them: the deletion flag is byte 0.
std::vector<FieldDesc> withOffsets(std::vector<FieldDesc> fields) {
    int offset = 1;
    for (FieldDesc& f : fields) {
        // Each field starts where the one before it ends: in the shift table NAME is at 1,
        // SHIFTDATE at 31 and START at 39. Reordering or resizing a field moves all those after
        // it.
        f.offset = offset;
        offset += f.width;
    }
    return fields;
}

}  // namespace

std::vector<FieldDesc> employeeStructure() {
    return withOffsets({
        field("NAME", FieldType::Character, 30),
        field("ADDRESS", FieldType::Character, 40),
        field("CITY", FieldType::Character, 25),
        field("PROVINCE", FieldType::Character, 20),
        field("POSTAL", FieldType::Character, 10),
        field("COUNTRY", FieldType::Character, 20),
        field("PHONE1", FieldType::Character, 15),
        field("PHONE2", FieldType::Character, 15),
        field("EMAIL", FieldType::Character, 40),
        field("PAYRATE", FieldType::Numeric, 7, 2),
    });
}

std::vector<FieldDesc> shiftStructure() {
    // HOURS N5.2 holds 0.00 up to 99.99, more than the longest shift of just under 31 hours.
    return withOffsets({
        field("NAME", FieldType::Character, 30),
        field("SHIFTDATE", FieldType::Date, 8),
        field("START", FieldType::Character, 8),
        field("END", FieldType::Character, 8),
        field("DONE", FieldType::Logical, 1),
        field("HOURS", FieldType::Numeric, 5, 2),
    });
}

namespace {

// A structure the reader would accept again: the writer never makes a file it cannot open.
bool writableStructure(const std::vector<FieldDesc>& fields) {
    // The header length must fit in 16 bits, so the fixed header and two more bytes are taken off
    // 0xFFFF before dividing by the descriptor size.
    if (fields.empty() || fields.size() > (0xFFFF - dbf::kHeaderSize - 2) / dbf::kDescriptorSize) {
        return false;
    }
    // Starts at 1 for the deletion flag, which no field describes; the shift table comes to 61
    // bytes.
    long recordLength = 1;
    for (const FieldDesc& f : fields) {
        if (f.name.empty() || f.name.size() > dbf::kMaxNameLength) return false;
        switch (f.type) {
            case FieldType::Character:
                if (f.width < 1 || f.width > dbf::kMaxCharacterWidth) return false;
                break;
            case FieldType::Numeric:
                // The decimal point takes a byte of the width, so 3 wide with 2 decimals passes
                // and 2 wide with 2 does not.
                if (f.width < 1 || f.width > 255 || f.decimals < 0 || f.decimals > 18 ||
                    (f.decimals > 0 && f.decimals >= f.width)) {
                    return false;
                }
                break;
            case FieldType::Date:
                if (f.width != 8) return false;
                break;
            case FieldType::Logical:
                if (f.width != 1) return false;
                break;
        }
        recordLength += f.width;
    }
    return recordLength <= 0xFFFF;
}

}  // namespace

int createTableFile(const std::string& path, const std::vector<FieldDesc>& fields,
                    const Clock& clock, bool overwrite) {
    if (!writableStructure(fields)) return EINVAL;
    const std::string bytes = DbfFile::emptyTableBytes(fields, clock.now());
    std::unique_ptr<File> file;
    int err = 0;
    if (!overwrite) {
        // O_EXCL decides atomically whether the file exists; the locked open follows.
        int fd;
        do {
            // A signal can interrupt the open before it does anything, so EINTR alone is tried
            // again.
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        // An existing file ends the call here with EEXIST, its contents untouched.
        if (fd < 0) return errno;
        ::close(fd);
    }
    file = realFileSystem().open(path, OpenMode::CreateExclusive, &err);
    if (!file) return err;
    if (int e = file->writeAt(0, bytes.data(), bytes.size()); e != 0) return e;
    // Zero comes back only once the sync has succeeded too.
    return file->sync();
}

}  // namespace qtc
