#pragma once
// An in-memory binary object graph: what NrbfReader produces and NrbfWriter consumes. Plain data, no
// thread affinity; objects refer to each other by index into `objects`, never by pointer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/serial/NrbfValue.h"

namespace engine {

// Declared type of a class member or of an array's elements.
struct NrbfMemberType {
    NrbfBinaryType binaryType = NrbfBinaryType::Object;
    NrbfPrimitiveType primitiveType = NrbfPrimitiveType::None;  // Primitive and PrimitiveArray
    std::string className;                                       // SystemClass and Class
    int32_t library = -1;                                        // Class: index into NrbfGraph::libraries

    static NrbfMemberType Primitive(NrbfPrimitiveType type) { return {NrbfBinaryType::Primitive, type, {}, -1}; }
    static NrbfMemberType String() { return {NrbfBinaryType::String, NrbfPrimitiveType::None, {}, -1}; }
    static NrbfMemberType Object() { return {NrbfBinaryType::Object, NrbfPrimitiveType::None, {}, -1}; }
    static NrbfMemberType StringArray() { return {NrbfBinaryType::StringArray, NrbfPrimitiveType::None, {}, -1}; }
    static NrbfMemberType ObjectArray() { return {NrbfBinaryType::ObjectArray, NrbfPrimitiveType::None, {}, -1}; }
    static NrbfMemberType PrimitiveArray(NrbfPrimitiveType type) { return {NrbfBinaryType::PrimitiveArray, type, {}, -1}; }
    static NrbfMemberType Class(std::string name, int32_t library) { return {NrbfBinaryType::Class, NrbfPrimitiveType::None, std::move(name), library}; }
    static NrbfMemberType SystemClass(std::string name) { return {NrbfBinaryType::SystemClass, NrbfPrimitiveType::None, std::move(name), -1}; }

    bool operator==(const NrbfMemberType&) const = default;
};

struct NrbfClass {
    std::string name;       // type name as stored, e.g. "kelvo.Manifest"
    int32_t library = -1;   // index into NrbfGraph::libraries; -1 for a system class
    std::vector<std::string> memberNames;
    // One entry per member, or empty for an untyped class whose types were not known to the reader
    // (see NrbfReadOptions::memberTypesOf).
    std::vector<NrbfMemberType> memberTypes;
    // False when the class came from an untyped class record: the types are not stored with it, and
    // primitive members are stored raw when memberTypes knows them.
    bool typed = true;
    // Index of the member called `name`, or -1.
    int MemberIndex(std::string_view name) const;
};

// An object of the graph. Its payload lives in the graph's pools (one allocation for all objects, which
// keeps decoding large manifests cheap): use NrbfGraph::Values and NrbfGraph::Text to reach it.
struct NrbfObject {
    enum class Kind : uint8_t { String, Class, Array };

    Kind kind = Kind::String;
    int32_t id = 0;            // object id in the stream it was read from; 0 for objects built in memory
    uint32_t classIndex = 0;   // Class: index into NrbfGraph::classes
    uint32_t elementType = 0;  // Array: index into NrbfGraph::types
    int32_t lowerBound = 0;    // Array: index of the first element (0 for everything a formatter writes)
    uint32_t first = 0;        // String: offset into NrbfGraph::text; Class and Array: index into NrbfGraph::values
    uint32_t count = 0;        // String: bytes; Class: members (in member order); Array: elements
};

class NrbfGraph {
public:
    std::vector<std::string> libraries;  // assembly names
    std::vector<NrbfClass> classes;
    std::vector<NrbfObject> objects;
    std::vector<NrbfValue> values;       // member and element slots of all objects
    std::string text;                    // bytes (UTF-8 as stored) of all string objects
    std::vector<NrbfMemberType> types;   // element types of arrays
    std::vector<std::string> decimals;   // texts of Decimal primitives, see NrbfValue::Primitive
    uint32_t root = 0;                   // index of the root object

    // Building. Indices stay valid as the graph grows; references and spans into the pools do not.
    int32_t AddLibrary(std::string name);
    uint32_t AddClass(NrbfClass cls);
    uint32_t AddString(std::string_view text);
    // A class instance with every member null.
    uint32_t AddClassObject(uint32_t classIndex);
    // An array of `length` null elements (zero for primitive elements).
    uint32_t AddArray(NrbfMemberType elementType, size_t length);

    // Members of a class instance or elements of an array; empty for strings.
    std::span<NrbfValue> Values(const NrbfObject& object) {
        return object.kind == NrbfObject::Kind::String ? std::span<NrbfValue>() : std::span<NrbfValue>(values.data() + object.first, object.count);
    }
    std::span<const NrbfValue> Values(const NrbfObject& object) const {
        return object.kind == NrbfObject::Kind::String ? std::span<const NrbfValue>()
                                                       : std::span<const NrbfValue>(values.data() + object.first, object.count);
    }
    std::span<NrbfValue> Values(uint32_t objectIndex) { return Values(objects[objectIndex]); }
    // The bytes of a string object; empty for other objects.
    std::string_view Text(const NrbfObject& object) const {
        if (object.kind != NrbfObject::Kind::String || size_t{object.first} + object.count > text.size()) return {};
        return std::string_view(text.data() + object.first, object.count);
    }
    const NrbfMemberType& ElementType(const NrbfObject& array) const { return types[array.elementType]; }
    const NrbfClass& ClassOf(const NrbfObject& object) const { return classes[object.classIndex]; }

    // The object a value refers to, or nullptr for nulls and primitives.
    const NrbfObject* Deref(const NrbfValue& value) const;
    // The text of the string a value refers to, or nothing when it is not a string reference.
    std::optional<std::string_view> StringOf(const NrbfValue& value) const;
    // True when the object is an instance of `typeName`. Any assembly qualification on either side is
    // ignored, so a class resolves by its type name alone whatever library the stream put it in.
    bool IsClass(const NrbfObject& object, std::string_view typeName) const;

    // "kelvo.Manifest, Manifest, Version=0.0.0.0" -> "kelvo.Manifest". Commas inside generic argument
    // brackets are kept.
    static std::string_view TypeNameOnly(std::string_view qualifiedName);
};

}  // namespace engine
