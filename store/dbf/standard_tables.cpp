#include "store/dbf/standard_tables.h"

#include <unistd.h>

#include <cerrno>

#include "dbf/dbf_file.h"
#include "dbf/encoding_file.h"

namespace qtc {

namespace {

// Offsets as the file layout places them: the deletion flag is byte 0.
std::vector<FieldDesc> withOffsets(std::vector<FieldDesc> fields) {
    int offset = 1;
    for (FieldDesc& f : fields) {
        f.offset = offset;
        offset += f.width;
    }
    return fields;
}

}  // namespace

std::vector<FieldDesc> employeeStructure() {
    return withOffsets({
        fieldOf("NAME", FieldType::Character, 30),
        fieldOf("ADDRESS", FieldType::Character, 40),
        fieldOf("CITY", FieldType::Character, 25),
        fieldOf("PROVINCE", FieldType::Character, 20),
        fieldOf("POSTAL", FieldType::Character, 10),
        fieldOf("COUNTRY", FieldType::Character, 20),
        fieldOf("PHONE1", FieldType::Character, 15),
        fieldOf("PHONE2", FieldType::Character, 15),
        fieldOf("EMAIL", FieldType::Character, 40),
        fieldOf("PAYRATE", FieldType::Numeric, 7, 2),
    });
}

std::vector<FieldDesc> shiftStructure() {
    // HOURS N5.2 holds 0.00 up to 99.99, more than the longest shift of just under 31 hours.
    return withOffsets({
        fieldOf("NAME", FieldType::Character, 30),
        fieldOf("SHIFTDATE", FieldType::Date, 8),
        fieldOf("START", FieldType::Character, 8),
        fieldOf("END", FieldType::Character, 8),
        fieldOf("DONE", FieldType::Logical, 1),
        fieldOf("HOURS", FieldType::Numeric, 5, 2),
    });
}

std::vector<FieldDesc> auditStructure() {
    return withOffsets({
        fieldOf("WHEN", FieldType::Character, 19),
        fieldOf("COMMAND", FieldType::Character, 20),
        fieldOf("TABLE", FieldType::Character, 20),
        fieldOf("RECNO", FieldType::Numeric, 10),
        fieldOf("FIELD", FieldType::Character, 10),
        fieldOf("OLDVALUE", FieldType::Character, 100),
        fieldOf("NEWVALUE", FieldType::Character, 100),
    });
}

namespace {

// A structure the reader would accept again: the writer never makes a file it cannot open.
bool writableStructure(const std::vector<FieldDesc>& fields) {
    if (fields.empty() || fields.size() > (0xFFFF - dbf::kHeaderSize - 2) / dbf::kDescriptorSize) {
        return false;
    }
    long recordLength = 1;
    for (const FieldDesc& f : fields) {
        if (f.name.empty() || f.name.size() > dbf::kMaxNameLength) return false;
        switch (f.type) {
            case FieldType::Character:
                if (f.width < 1 || f.width > dbf::kMaxCharacterWidth) return false;
                break;
            case FieldType::Numeric:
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

IoResult createTableFile(const std::string& path, const std::vector<FieldDesc>& fields,
                         const Clock& clock, bool overwrite, FileSystem& files) {
    if (!writableStructure(fields)) return IoResult::fromErrno(EINVAL);
    const std::string bytes = DbfFile::emptyTableBytes(fields, clock.now());
    if (overwrite) {
        Result<std::unique_ptr<File>> file = files.open(path, OpenMode::CreateExclusive);
        if (!file.ok()) return file.status;
        if (IoResult r = file.value->writeAt(0, bytes.data(), bytes.size()); !r.ok()) return r;
        if (IoResult r = file.value->sync(); !r.ok()) return r;
    } else {
        // A new table appears whole under its name or not at all: written under a working
        // name of this process's own, then given its name unless a file has it by then
        // (EEXIST, decided by the rename itself). A process killed part way leaves no empty or
        // cut table behind, which every later command would find unreadable.
        const std::string working = path + "." + std::to_string(::getpid()) + ".tmp";
        if (IoResult r = writeWholeFile(files, working, path, bytes, false); !r.ok()) return r;
    }
    // The table is made; readers that miss the code-page file still read it.
    static_cast<void>(writeEncodingFile(files, path));
    return {};
}

}  // namespace qtc
