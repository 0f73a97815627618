#pragma once
// The type database behind the "pb" modules: messages, enums and their fields, read straight from
// the bytes of serialised FileDescriptorSets. The reader is ours, not libprotobuf's: it must report
// the byte position where a bad set stops (pb.load's second result), and it must accept what the
// game's schemas contain even when it does not link on its own: files whose imports are loaded by
// an earlier or a later call, fields whose types are not loaded (yet), extensions of messages
// loaded elsewhere, files without a syntax line.
//
// A `PbDatabase` collects loaded files; each change builds a new immutable `PbSchema` snapshot in
// which every type name is resolved against everything loaded so far. Encoders and decoders hold
// the snapshot they started with (shared ownership), so a load or a clear in the middle of a decode
// (from a hook) never frees the types in use. Snapshots are never modified and may be read from any
// thread; a database is guarded by its own lock only when `shared` (the process-wide one).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::luamodules {

// Field types by their numbers in descriptor.proto; 0 stands for a type that is not known.
enum PbKind : uint8_t {
    kPbUnknown = 0,
    kPbDouble = 1,
    kPbFloat = 2,
    kPbInt64 = 3,
    kPbUInt64 = 4,
    kPbInt32 = 5,
    kPbFixed64 = 6,
    kPbFixed32 = 7,
    kPbBool = 8,
    kPbString = 9,
    kPbGroup = 10,
    kPbMessage = 11,
    kPbBytes = 12,
    kPbUInt32 = 13,
    kPbEnum = 14,
    kPbSFixed32 = 15,
    kPbSFixed64 = 16,
    kPbSInt32 = 17,
    kPbSInt64 = 18,
};

enum PbWire : uint8_t { kWireVarint = 0, kWire64 = 1, kWireBytes = 2, kWireGroupStart = 3, kWireGroupEnd = 4, kWire32 = 5 };

// Names as scripts see them: "int32", "message", ...; "<unknown>" for 0 or anything out of range.
const char* PbKindName(int kind);
// "varint", "64bit", "bytes", "gstart", "gend", "32bit"; "<unknown>" otherwise.
const char* PbWireName(int wire);
// The wire type a value of the kind travels as; -1 for an unknown kind.
int PbWireOf(int kind);

struct PbType;

struct PbField {
    std::string name;         // as declared: the key in Lua tables
    std::string typeName;     // ".pkg.Type" (or relative as declared) for message, group and enum fields
    std::string scope;        // where a relative typeName / extendee is looked up ("pkg.Outer")
    std::string extendee;     // extensions only, as declared
    std::string defaultText;  // the declared default: its descriptor text, bytes unescaped
    const PbType* owner = nullptr;  // the message the field belongs to (the extended one for extensions)
    const PbType* type = nullptr;   // resolved message or enum type; null when not loaded
    uint64_t defaultBits = 0;    // the default of integer, bool and enum fields (declared or zero)
    double defaultNumber = 0;    // the default of float and double fields
    int32_t number = 0;
    int32_t oneof = -1;  // index into owner->oneofs; -1 outside real oneofs
    uint32_t slot = 0;   // index of the name in a snapshot's name list (see PbSchema::names)
    uint32_t index = 0;  // position in owner->ordered
    uint8_t kind = kPbUnknown;
    uint8_t label = 1;  // 1 optional, 2 required, 3 repeated
    bool packed = false;
    bool packedSet = false;  // the packed option was written (proto3 packs by default otherwise)
    bool hasDefault = false;
    bool proto3Optional = false;
    bool extension = false;
    bool map = false;  // repeated field of a map-entry type

    bool Repeated() const { return label == 3; }
    // Has explicit presence: an unset value is absent, not the zero value.
    bool Presence() const;
};

struct PbEnumValue {
    std::string name;
    int32_t number = 0;
};

struct PbType {
    std::string fullName;  // ".pkg.Outer.Type"
    std::string baseName;  // "Type"
    std::string file;      // name of the file that declared it
    bool isEnum = false;
    bool isMap = false;
    bool proto3 = false;
    uint32_t slot = 0;  // index of the full name in the snapshot's name list
    uint32_t valueSlot = 0;  // enums: index of the first value's name in the name list

    // Messages: fields as declared, then the extensions other declarations add, each once.
    std::vector<PbField> fields;
    std::vector<const PbField*> extensions;
    std::vector<const PbField*> ordered;  // fields and extensions by field number
    std::vector<std::string> oneofs;
    std::vector<std::string> syntheticOneofs;  // proto3 optional fields' oneofs (no Lua key)
    // Enums: values as declared.
    std::vector<PbEnumValue> values;

    const PbField* FieldByNumber(int32_t number) const;
    const PbField* FieldByName(std::string_view name) const;
    const PbEnumValue* ValueByName(std::string_view name) const;
    const PbEnumValue* ValueByNumber(int32_t number) const;
    const PbField* MapKey() const { return isMap && !fields.empty() ? FieldByNumber(1) : nullptr; }
    const PbField* MapValue() const { return isMap ? FieldByNumber(2) : nullptr; }

    // Filled when the snapshot is built.
    std::vector<const PbField*> dense;  // by number, when the numbers are small
    std::unordered_map<std::string_view, const PbField*> byName;
    std::unordered_map<std::string_view, const PbEnumValue*> valueByName;
    std::unordered_map<int32_t, const PbEnumValue*> valueByNumber;
};

// What one descriptor file contributed. Immutable once read.
struct PbFileRecord {
    std::string name;
    std::string package;
    bool proto3 = false;
    std::vector<std::string> dependencies;
    std::vector<PbType> types;        // every message and enum, nested ones flattened
    std::vector<PbField> extensions;  // every extension, file and message scope
};

class PbSchema {
public:
    // Types by full name, with or without the leading dot; nullptr when not loaded.
    const PbType* Find(std::string_view name) const;
    const std::deque<PbType>& types() const { return m_types; }
    // Field names, type full names, then enum value names, indexed by PbField::slot, PbType::slot
    // and PbType::valueSlot (+ the value's position).
    const std::vector<const std::string*>& names() const { return m_names; }
    size_t fieldSlots() const { return m_fieldSlots; }
    bool HasFile(const std::string& name) const { return m_files.count(name) != 0; }
    // A number unique to this snapshot among every snapshot of the process.
    uint64_t generation() const { return m_generation; }

private:
    friend class PbDatabase;
    std::deque<PbType> m_types;        // stable addresses
    std::deque<PbField> m_extensions;  // extension fields, attached to the types they extend
    std::unordered_map<std::string_view, const PbType*> m_byName;  // full names without the dot
    std::vector<const std::string*> m_names;
    size_t m_fieldSlots = 0;
    std::set<std::string> m_files;
    uint64_t m_generation = 0;
};

// Loaded files and the snapshot made of them.
class PbDatabase {
public:
    explicit PbDatabase(bool shared = false);

    // Reads a serialised FileDescriptorSet and adds its files: a file of the same name replaces
    // the earlier one; a type defined again takes the newer definition. On failure nothing changes.
    // `position` is 1-based: the byte after the set on success, where reading stopped otherwise.
    bool Load(const char* data, size_t size, size_t& position);
    // Forgets every file.
    void Clear();
    // Hides a type (by full name) or one field of a message from lookups until a file declaring it
    // is loaded again.
    void RemoveType(const std::string& fullName);
    void RemoveField(const std::string& typeFullName, const std::string& field);
    std::shared_ptr<const PbSchema> Current() const;

private:
    void Rebuild();  // m_mutex held (when shared)

    bool m_shared;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<const PbFileRecord>> m_files;  // in load order
    std::set<std::string> m_removedTypes;                      // without the leading dot
    std::set<std::string> m_removedFields;                     // "pkg.Type" + "\n" + field
    std::shared_ptr<const PbSchema> m_schema;
};

// Reads one FileDescriptorSet into records; false with the 1-based position of the fault.
bool ReadDescriptorSet(const char* data, size_t size, std::vector<PbFileRecord>& files, size_t& position);

}  // namespace engine::luamodules
