// Reading descriptor sets and linking them into snapshots.
#include "engine/luamodules/PbSchema.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <utility>

namespace engine::luamodules {

namespace {

// Indexed directly by kind number, so the order is fixed. Entry 0 also serves PbKindName as the
// answer for numbers outside 0 to 18.
const char* const kKindNames[] = {
    "<unknown>", "double", "float",  "int64",  "uint64", "int32",    "fixed64",  "fixed32", "bool",   "string",
    "group",     "message", "bytes", "uint32", "enum",   "sfixed32", "sfixed64", "sint32",  "sint64",
};

const char* const kWireNames[] = {"varint", "64bit", "bytes", "gstart", "gend", "32bit"};

// Shared by all databases in the process, so two snapshots get different generations even when
// they come from different databases. It is atomic because each database has its own mutex, which
// does not guard this counter.
std::atomic<uint64_t> g_generations{0};

// A bounded reader over one message of a descriptor set. Positions are 1-based from the start of
// the whole set, so a failure can say where it happened.
class Reader {
public:
    // Nested readers are given the same `base` as their parent, which keeps Position() counted
    // from the start of the whole set. Code that needs an empty target for Bytes() passes three
    // null pointers.
    Reader(const uint8_t* base, const uint8_t* begin, const uint8_t* end) : m_base(base), m_p(begin), m_end(end) {}

    bool AtEnd() const { return m_p >= m_end; }
    size_t Position() const { return static_cast<size_t>(m_p - m_base) + 1; }

    // Decodes on a local pointer and commits it only on success, so a truncated or overlong number
    // leaves the reader where it was. Seven bits come from each byte, lowest group first: AC 02
    // gives 0x2C + (2 << 7) = 300.
    bool Varint(uint64_t& value) {
        const uint8_t* p = m_p;
        value = 0;
        // Shifts run from 0 to 63, which allows ten bytes. If the tenth still has its continuation
        // bit set, the number is rejected.
        for (int shift = 0; shift < 70; shift += 7) {
            if (p >= m_end) return false;
            uint8_t byte = *p++;
            if (shift < 64) value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                m_p = p;
                return true;
            }
        }
        return false;
    }

    // Splits off a length-prefixed value: `inner` covers exactly the payload and this reader moves
    // past it. The length is compared with the bytes left before any pointer is advanced, so a
    // huge length cannot move `m_p` beyond `m_end`.
    bool Bytes(Reader& inner) {
        uint64_t size = 0;
        if (!Varint(size) || size > static_cast<uint64_t>(m_end - m_p)) return false;
        inner = Reader(m_base, m_p, m_p + size);
        m_p += size;
        return true;
    }

    // Copies the payload as raw bytes. Embedded zeros are kept and the encoding is not checked.
    bool String(std::string& out) {
        Reader inner(m_base, m_p, m_p);
        if (!Bytes(inner)) return false;
        out.assign(reinterpret_cast<const char*>(inner.m_p), static_cast<size_t>(inner.m_end - inner.m_p));
        return true;
    }

    // Skips a value of the given wire type; false on a bad value or an unknown wire type.
    bool Skip(int wire, uint32_t number, int depth = 0) {
        uint64_t ignored = 0;
        switch (wire) {
            case kWireVarint: return Varint(ignored);
            case kWire64: return Advance(8);
            case kWire32: return Advance(4);
            case kWireBytes: {
                Reader inner(m_base, m_p, m_p);
                return Bytes(inner);
            }
            case kWireGroupStart: {
                // Groups recurse, so this bounds the stack used by deeply nested input.
                if (depth > 64) return false;
                for (;;) {
                    uint32_t innerNumber = 0;
                    int innerWire = 0;
                    if (!Tag(innerNumber, innerWire)) return false;
                    // The end tag must carry the field number of the start tag. A group that runs
                    // out of data fails in Tag() above.
                    if (innerWire == kWireGroupEnd) return innerNumber == number;
                    if (!Skip(innerWire, innerNumber, depth + 1)) return false;
                }
            }
            // Reached by wire types 6 and 7 and by a group end that has no open group.
            default: return false;
        }
    }

    // The low three bits are the wire type and the rest is the field number: 0x1A is 26, so number
    // 3, wire type 2. Tags above 32 bits are refused.
    bool Tag(uint32_t& number, int& wire) {
        uint64_t tag = 0;
        if (!Varint(tag) || tag > UINT32_MAX) return false;
        number = static_cast<uint32_t>(tag >> 3);
        wire = static_cast<int>(tag & 7);
        return true;
    }

private:
    // Compares against the remaining length instead of adding first, so the pointer cannot pass
    // `m_end`.
    bool Advance(size_t count) {
        if (static_cast<size_t>(m_end - m_p) < count) return false;
        m_p += count;
        return true;
    }

    // Used only to compute positions. The reader owns nothing: all three pointers refer to the
    // caller's buffer, which must outlive it.
    const uint8_t* m_base;
    const uint8_t* m_p;
    const uint8_t* m_end;
};

// Walks the fields of one message: `visit(number, wire, reader, consumed)` reads the value of a
// field it knows (returning false on a bad value) or leaves it, and the walker then skips it.
// `failure` (0 until then) receives the position of the innermost fault.
template <class Visit>
bool Walk(Reader& r, size_t& failure, Visit visit) {
    while (!r.AtEnd()) {
        // A bad tag is reported at its own first byte, a bad value at the first byte after its
        // tag.
        size_t at = r.Position();
        uint32_t number = 0;
        int wire = 0;
        if (!r.Tag(number, wire)) {
            // Nested walks share one `failure` variable and the inner one returns first. The zero
            // check keeps an outer walk from overwriting the more exact position.
            if (failure == 0) failure = at;
            return false;
        }
        size_t valueAt = r.Position();
        // A copy from before the visit, so that an unclaimed value is skipped from its start even
        // if the visitor moved the reader.
        Reader before = r;
        bool consumed = false;
        if (!visit(number, wire, r, consumed)) {
            if (failure == 0) failure = valueAt;
            return false;
        }
        if (!consumed) {
            r = before;
            if (!r.Skip(wire, number)) {
                if (failure == 0) failure = valueAt;
                return false;
            }
        }
    }
    return true;
}

// An empty scope, as in a file without a package, must not produce a leading dot. Scope "a.b" and
// name "C" give "a.b.C".
std::string Join(const std::string& scope, const std::string& name) { return scope.empty() ? name : scope + "." + name; }

// Appends the enum to `file.types` only once it has been read completely. `file.name` is copied
// here, so it has to be known already; ReadFile sees to that with its first pass.
bool ReadEnum(Reader& r, const std::string& scope, PbFileRecord& file, size_t& failure) {
    PbType type;
    type.isEnum = true;
    type.file = file.name;
    bool ok = Walk(r, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (number == 1 && wire == kWireBytes) {
            consumed = true;
            return in.String(type.baseName);
        }
        if (number == 2 && wire == kWireBytes) {
            consumed = true;
            Reader value(nullptr, nullptr, nullptr);
            if (!in.Bytes(value)) return false;
            PbEnumValue entry;
            bool valueOk = Walk(value, failure, [&](uint32_t n, int w, Reader& v, bool& used) {
                uint64_t bits = 0;
                if (n == 1 && w == kWireBytes) {
                    used = true;
                    return v.String(entry.name);
                }
                if (n == 2 && w == kWireVarint) {
                    used = true;
                    if (!v.Varint(bits)) return false;
                    // Negative numbers arrive as 64-bit sign-extended varints. Keeping the low 32
                    // bits restores them: 0xFFFFFFFFFFFFFFFF becomes -1.
                    entry.number = static_cast<int32_t>(bits);
                }
                return true;
            });
            if (!valueOk) return false;
            // Declaration order matters, because ParseDefault takes the first value as the default
            // of the enum.
            type.values.push_back(std::move(entry));
        }
        return true;
    });
    if (!ok) return false;
    // Built after the walk, so the name may come anywhere among the enum's fields.
    type.fullName = "." + Join(scope, type.baseName);
    file.types.push_back(std::move(type));
    return true;
}

// Stores type names and the default as text. They are resolved in PbDatabase::Rebuild, which needs
// the scope kept here to look up relative names.
bool ReadField(Reader& r, const std::string& scope, PbField& field, size_t& failure) {
    field.scope = scope;
    return Walk(r, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        uint64_t bits = 0;
        if (wire == kWireBytes) {
            consumed = true;
            switch (number) {
                case 1: return in.String(field.name);
                case 2: return in.String(field.extendee);
                case 6: return in.String(field.typeName);
                // The text is only interpreted in ParseDefault, when the final kind is known. The
                // flag is separate because a declared default may be an empty string.
                case 7: field.hasDefault = true; return in.String(field.defaultText);
                case 8: {
                    Reader options(nullptr, nullptr, nullptr);
                    if (!in.Bytes(options)) return false;
                    return Walk(options, failure, [&](uint32_t n, int w, Reader& o, bool& used) {
                        uint64_t flag = 0;
                        if (n == 2 && w == kWireVarint) {
                            used = true;
                            if (!o.Varint(flag)) return false;
                            field.packed = flag != 0;
                            // Records that the option was present, so that an explicit
                            // packed=false can be told from a missing one, where the proto3 rule
                            // decides.
                            field.packedSet = true;
                        }
                        return true;
                    });
                }
                default: consumed = false; return true;
            }
        }
        if (wire != kWireVarint) return true;
        // Varints with numbers not listed below are read and dropped here, so the walker need not
        // skip them.
        consumed = true;
        if (!in.Varint(bits)) return false;
        switch (number) {
            case 3: field.number = static_cast<int32_t>(bits); break;
            // Out-of-range labels become 1 and out-of-range kinds become 0, so later code can rely
            // on 1 to 3 and 0 to 18.
            case 4: field.label = static_cast<uint8_t>(bits >= 1 && bits <= 3 ? bits : 1); break;
            case 5: field.kind = static_cast<uint8_t>(bits <= 18 ? bits : 0); break;
            // Still an index into the descriptor's own list of oneofs. ReadMessage renumbers it
            // once the synthetic ones are sorted out.
            case 9: field.oneof = static_cast<int32_t>(bits); break;
            case 17: field.proto3Optional = bits != 0; break;
            default: break;
        }
        return true;
    });
}

// Reads the same bytes twice: first the name, options, oneofs and number of fields, then the
// fields and nested declarations, which need the full name as their scope. Nested types go into
// the same flat `file.types` list, after their parent.
bool ReadMessage(Reader& r, const std::string& scope, PbFileRecord& file, size_t& failure, int depth) {
    // Bounds the recursion over nested messages.
    if (depth > 100) {
        if (failure == 0) failure = r.Position();
        return false;
    }
    // The entry is reserved now so that a parent precedes its nested types. It is held by index
    // because nested reads append to the vector and may move its elements.
    size_t index = file.types.size();
    file.types.emplace_back();
    file.types[index].file = file.name;
    std::string name;
    std::vector<PbField> fields;
    std::vector<std::string> oneofs;
    bool mapEntry = false;
    // Nested declarations need the message's own name first; descriptors written by protoc put it
    // first, others may not, so they are read in a second pass.
    Reader again = r;
    bool ok = Walk(r, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (wire != kWireBytes) return true;
        switch (number) {
            case 1: consumed = true; return in.String(name);
            case 2: {
                consumed = true;
                Reader inner(nullptr, nullptr, nullptr);
                if (!in.Bytes(inner)) return false;
                // Only reserves an entry. The second pass walks the same bytes, meets the same
                // number of fields in the same order and fills them through `fieldIndex`.
                fields.emplace_back();
                return true;  // read in the second pass, with the name known
            }
            case 7: {
                consumed = true;
                Reader options(nullptr, nullptr, nullptr);
                if (!in.Bytes(options)) return false;
                return Walk(options, failure, [&](uint32_t n, int w, Reader& o, bool& used) {
                    uint64_t flag = 0;
                    if (n == 7 && w == kWireVarint) {
                        used = true;
                        if (!o.Varint(flag)) return false;
                        mapEntry = flag != 0;
                    }
                    return true;
                });
            }
            case 8: {
                consumed = true;
                Reader oneof(nullptr, nullptr, nullptr);
                if (!in.Bytes(oneof)) return false;
                std::string oneofName;
                bool oneofOk = Walk(oneof, failure, [&](uint32_t n, int w, Reader& o, bool& used) {
                    if (n == 1 && w == kWireBytes) {
                        used = true;
                        return o.String(oneofName);
                    }
                    return true;
                });
                // Added even when it has no name, because fields refer to oneofs by their position
                // in this list.
                oneofs.push_back(std::move(oneofName));
                return oneofOk;
            }
            default: return true;
        }
    });
    if (!ok) return false;
    std::string fullName = Join(scope, name);
    size_t fieldIndex = 0;
    ok = Walk(again, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (wire != kWireBytes) return true;
        Reader inner(nullptr, nullptr, nullptr);
        switch (number) {
            case 2:
                consumed = true;
                if (!in.Bytes(inner)) return false;
                return ReadField(inner, fullName, fields[fieldIndex++], failure);
            case 3:
                consumed = true;
                if (!in.Bytes(inner)) return false;
                return ReadMessage(inner, fullName, file, failure, depth + 1);
            case 4:
                consumed = true;
                if (!in.Bytes(inner)) return false;
                return ReadEnum(inner, fullName, file, failure);
            case 6: {
                consumed = true;
                if (!in.Bytes(inner)) return false;
                PbField extension;
                extension.extension = true;
                if (!ReadField(inner, fullName, extension, failure)) return false;
                // An extension belongs to the message it extends, not to the one it is declared
                // in. It is kept per file, and Rebuild attaches it to its target.
                file.extensions.push_back(std::move(extension));
                return true;
            }
            default: return true;
        }
    });
    if (!ok) return false;
    // Taken only now: the nested reads above may have reallocated the vector and would have left
    // an earlier reference dangling.
    PbType& type = file.types[index];
    type.baseName = name;
    type.fullName = "." + fullName;
    type.isMap = mapEntry;
    // A oneof that only holds a proto3 optional field is synthetic: it has no Lua key.
    std::vector<bool> synthetic(oneofs.size(), false);
    for (const PbField& f : fields) {
        if (f.proto3Optional && f.oneof >= 0 && static_cast<size_t>(f.oneof) < oneofs.size()) synthetic[f.oneof] = true;
    }
    // Maps old oneof positions to those among the real ones. With three oneofs of which the second
    // is synthetic, the result is 0, -1, 1.
    std::vector<int32_t> renumber(oneofs.size(), -1);
    for (size_t i = 0; i < oneofs.size(); ++i) {
        if (synthetic[i]) {
            type.syntheticOneofs.push_back(oneofs[i]);
        } else {
            renumber[i] = static_cast<int32_t>(type.oneofs.size());
            type.oneofs.push_back(oneofs[i]);
        }
    }
    for (PbField& f : fields) {
        // Members of a synthetic oneof and fields with an invalid index end up with -1. The former
        // still report presence through `proto3Optional`.
        f.oneof = f.oneof >= 0 && static_cast<size_t>(f.oneof) < oneofs.size() ? renumber[f.oneof] : -1;
    }
    type.fields = std::move(fields);
    return true;
}

bool ReadFile(Reader& r, PbFileRecord& file, size_t& failure) {
    // The package comes before the declarations in protoc's output, but need not: read it first.
    Reader again = r;
    std::string syntax;
    bool ok = Walk(r, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (wire != kWireBytes) return true;
        if (number == 1) {
            consumed = true;
            return in.String(file.name);
        }
        if (number == 2) {
            consumed = true;
            return in.String(file.package);
        }
        if (number == 3) {
            consumed = true;
            std::string dependency;
            if (!in.String(dependency)) return false;
            file.dependencies.push_back(std::move(dependency));
            return true;
        }
        if (number == 12) {
            consumed = true;
            return in.String(syntax);
        }
        return true;
    });
    if (!ok) return false;
    // A missing syntax entry, or any other value, counts as not proto3.
    file.proto3 = syntax == "proto3";
    ok = Walk(again, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (wire != kWireBytes) return true;
        Reader inner(nullptr, nullptr, nullptr);
        switch (number) {
            case 4:
                consumed = true;
                if (!in.Bytes(inner)) return false;
                return ReadMessage(inner, file.package, file, failure, 0);
            case 5:
                consumed = true;
                if (!in.Bytes(inner)) return false;
                return ReadEnum(inner, file.package, file, failure);
            case 7: {
                consumed = true;
                if (!in.Bytes(inner)) return false;
                PbField extension;
                extension.extension = true;
                if (!ReadField(inner, file.package, extension, failure)) return false;
                file.extensions.push_back(std::move(extension));
                return true;
            }
            default: return true;
        }
    });
    if (!ok) return false;
    // The list is flat, so this reaches nested types too.
    for (PbType& type : file.types) type.proto3 = file.proto3;
    return true;
}

// Returns a view into the argument's storage, so the source string must outlive the result. Only
// one leading dot is removed: ".a.B" becomes "a.B".
std::string_view WithoutDot(std::string_view name) {
    return !name.empty() && name.front() == '.' ? name.substr(1) : name;
}

// C escapes of a bytes default as descriptors write them: \n \t \\ \' \" \? \xHH \ooo ...
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        char e = text[++i];
        auto hex = [](char h) { return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1; };
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                // Takes at most two hex digits, so \x414 is the byte 65 followed by a literal 4.
                int value = 0, digits = 0;
                while (digits < 2 && i + 1 < text.size() && hex(text[i + 1]) >= 0) value = value * 16 + hex(text[++i]), ++digits;
                out += static_cast<char>(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    // Takes at most three octal digits, the first already in `e`: \101 is 1, then
                    // 8, then 65.
                    int value = e - '0', digits = 1;
                    while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') value = value * 8 + (text[++i] - '0'), ++digits;
                    out += static_cast<char>(value);
                } else {
                    // Covers the backslash, quotes and question mark, and gives any unknown escape
                    // as the bare character.
                    out += e;
                }
        }
    }
    return out;
}

// Fills the parsed default of a linked field: the declared one, else the zero value (the first
// value of an enum).
void ParseDefault(PbField& f) {
    f.defaultBits = 0;
    f.defaultNumber = 0;
    if (f.kind == kPbEnum && f.type != nullptr && !f.type->values.empty()) {
        const PbEnumValue* chosen = &f.type->values.front();
        if (f.hasDefault) {
            // A default that names no value of the enum leaves the first value in place. The
            // lookup needs `valueByName`, so Rebuild fills the enum tables before it links fields.
            if (const PbEnumValue* named = f.type->ValueByName(f.defaultText)) chosen = named;
        }
        // Widened through a signed type, so -1 becomes 64 one bits, just as it does for negative
        // integer defaults below.
        f.defaultBits = static_cast<uint64_t>(static_cast<int64_t>(chosen->number));
        return;
    }
    if (!f.hasDefault) return;
    const char* text = f.defaultText.c_str();
    switch (f.kind) {
        case kPbDouble: case kPbFloat: f.defaultNumber = std::strtod(text, nullptr); break;
        case kPbBool: f.defaultBits = f.defaultText == "true" ? 1 : 0; break;
        // Replaces the raw text, which must happen once only. That holds because each Rebuild
        // starts from a new copy of the file record.
        case kPbBytes: f.defaultText = Unescape(f.defaultText); break;
        case kPbString: case kPbMessage: case kPbGroup: case kPbUnknown: break;
        default: {
            // Searches the whole text so that a signed form such as -0x10 is found too. Base 10 is
            // given explicitly, since automatic detection would read a leading zero as octal.
            int base = f.defaultText.find("0x") != std::string::npos || f.defaultText.find("0X") != std::string::npos ? 16 : 10;
            // Non-negative text goes through the unsigned parser so that values above the signed
            // 64-bit maximum keep all their bits.
            f.defaultBits = text[0] == '-' ? static_cast<uint64_t>(std::strtoll(text, nullptr, base))
                                           : static_cast<uint64_t>(std::strtoull(text, nullptr, base));
        }
    }
}

// Only numbers, bools and enums can share one packed block. An unresolved kind is excluded because
// its wire form is not known.
bool Packable(int kind) {
    return kind != kPbString && kind != kPbBytes && kind != kPbMessage && kind != kPbGroup && kind != kPbUnknown;
}

}  // namespace

const char* PbKindName(int kind) { return kind >= 0 && kind <= 18 ? kKindNames[kind] : kKindNames[0]; }

const char* PbWireName(int wire) { return wire >= 0 && wire <= 5 ? kWireNames[wire] : "<unknown>"; }

// Gives the wire type of a single unpacked value, or -1 for an unknown kind. A group yields its
// start tag type.
int PbWireOf(int kind) {
    switch (kind) {
        case kPbDouble: case kPbFixed64: case kPbSFixed64: return kWire64;
        case kPbFloat: case kPbFixed32: case kPbSFixed32: return kWire32;
        case kPbString: case kPbBytes: case kPbMessage: return kWireBytes;
        case kPbGroup: return kWireGroupStart;
        case kPbInt64: case kPbUInt64: case kPbInt32: case kPbBool: case kPbUInt32: case kPbEnum: case kPbSInt32:
        case kPbSInt64: return kWireVarint;
        default: return -1;
    }
}

// Tells whether an unset field can be told from one holding its default. Repeated fields cannot;
// messages, groups, oneof members and proto3 optionals can; other fields can only outside proto3.
// A field without an owner is treated as not proto3.
bool PbField::Presence() const {
    if (Repeated()) return false;
    if (kind == kPbMessage || kind == kPbGroup || oneof >= 0 || proto3Optional) return true;
    return owner == nullptr || !owner->proto3;
}

// Uses the direct table when Rebuild made one. That table reaches up to the highest number, so a
// miss beyond it is final. Otherwise it searches `ordered`, which must stay sorted by number.
const PbField* PbType::FieldByNumber(int32_t number) const {
    if (number >= 0 && static_cast<size_t>(number) < dense.size()) return dense[static_cast<size_t>(number)];
    if (!dense.empty() || ordered.empty()) return nullptr;
    auto it = std::lower_bound(ordered.begin(), ordered.end(), number,
                               [](const PbField* f, int32_t n) { return f->number < n; });
    return it != ordered.end() && (*it)->number == number ? *it : nullptr;
}

// Extensions attached to the type are found as well, since Rebuild fills `byName` from the merged
// list. The pointer belongs to the snapshot.
const PbField* PbType::FieldByName(std::string_view name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

const PbEnumValue* PbType::ValueByName(std::string_view name) const {
    auto it = valueByName.find(name);
    return it == valueByName.end() ? nullptr : it->second;
}

const PbEnumValue* PbType::ValueByNumber(int32_t number) const {
    auto it = valueByNumber.find(number);
    return it == valueByNumber.end() ? nullptr : it->second;
}

// Accepts the full name with or without its leading dot.
const PbType* PbSchema::Find(std::string_view name) const {
    auto it = m_byName.find(WithoutDot(name));
    return it == m_byName.end() ? nullptr : it->second;
}

// Appends each file as soon as it is complete, so after a failure `files` may hold the earlier
// ones. `position` is then the 1-based place of the fault; on success it is size + 1.
bool ReadDescriptorSet(const char* data, size_t size, std::vector<PbFileRecord>& files, size_t& position) {
    const auto* base = reinterpret_cast<const uint8_t*>(data);
    Reader set(base, base, base + size);
    size_t failure = 0;
    bool ok = Walk(set, failure, [&](uint32_t number, int wire, Reader& in, bool& consumed) {
        if (number != 1 || wire != kWireBytes) return true;
        consumed = true;
        Reader file(nullptr, nullptr, nullptr);
        if (!in.Bytes(file)) return false;
        // The name is needed by the declarations; find it first.
        PbFileRecord record;
        if (!ReadFile(file, record, failure)) return false;
        files.push_back(std::move(record));
        return true;
    });
    position = ok ? size + 1 : (failure == 0 ? 1 : failure);
    return ok;
}

// Builds an empty snapshot at once, so Current() has something to return before the first load.
PbDatabase::PbDatabase(bool shared) : m_shared(shared) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    Rebuild();
}

// Parses into a local list before locking or changing anything, so a malformed set leaves the
// database and its snapshot untouched and other threads wait only for the merge.
bool PbDatabase::Load(const char* data, size_t size, size_t& position) {
    std::vector<PbFileRecord> read;
    if (!ReadDescriptorSet(data, size, read, position)) return false;
    // Locked only for a shared database; a private one skips the mutex.
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (m_shared) lock.lock();
    for (PbFileRecord& record : read) {
        for (const PbType& type : record.types) {
            std::string key(WithoutDot(type.fullName));
            // Loading a type again cancels its earlier removal, and likewise for each field it
            // declares. The newline in the field key separates the type name from the field name.
            m_removedTypes.erase(key);
            for (const PbField& f : type.fields) m_removedFields.erase(key + "\n" + f.name);
        }
        // Must follow the loop above, because the move empties the record.
        auto shared = std::make_shared<const PbFileRecord>(std::move(record));
        auto same = std::find_if(m_files.begin(), m_files.end(), [&](const auto& f) { return f->name == shared->name; });
        if (same != m_files.end()) {
            // A file of the same name is replaced, and the new one goes to the end of the list,
            // where Rebuild treats it as the newest.
            m_files.erase(same);
        }
        m_files.push_back(std::move(shared));
    }
    Rebuild();
    return true;
}

// Forgets the removals too, so types loaded afterwards appear complete.
void PbDatabase::Clear() {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (m_shared) lock.lock();
    m_files.clear();
    m_removedTypes.clear();
    m_removedFields.clear();
    Rebuild();
}

// Records the name and leaves the file record alone. The type therefore stays hidden through loads
// of other files, until a load declares it again or Clear() runs.
void PbDatabase::RemoveType(const std::string& fullName) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (m_shared) lock.lock();
    m_removedTypes.insert(std::string(WithoutDot(fullName)));
    Rebuild();
}

void PbDatabase::RemoveField(const std::string& typeFullName, const std::string& field) {
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (m_shared) lock.lock();
    m_removedFields.insert(std::string(WithoutDot(typeFullName)) + "\n" + field);
    Rebuild();
}

// The lock covers copying the pointer while Rebuild may be replacing it. A caller that keeps the
// result keeps that whole snapshot alive, unaffected by later loads.
std::shared_ptr<const PbSchema> PbDatabase::Current() const {
    if (!m_shared) return m_schema;
    std::lock_guard lock(m_mutex);
    return m_schema;
}

// Makes a new snapshot from the file records and never alters one already handed out. For a shared
// database the callers hold the mutex. The steps depend on each other: copy types, set owners and
// enum tables, attach extensions, link fields, then number everything and build the lookup tables.
void PbDatabase::Rebuild() {
    auto schema = std::make_shared<PbSchema>();
    schema->m_generation = ++g_generations;
    // The newest definition of each name, in the order names first appeared.
    std::vector<std::string_view> order;
    std::unordered_map<std::string_view, const PbType*> newest;
    for (const auto& file : m_files) {
        schema->m_files.insert(file->name);
        for (const PbType& type : file->types) {
            std::string_view key = WithoutDot(type.fullName);
            if (m_removedTypes.count(std::string(key)) != 0) continue;
            auto [it, fresh] = newest.emplace(key, &type);
            if (fresh) order.push_back(key);
            else it->second = &type;
        }
    }
    for (std::string_view key : order) {
        // Copied because linking writes into the fields, while file records stay constant. The
        // address of each copy is kept as more are added, so `m_types` must be a container that
        // does not move its elements on push_back.
        schema->m_types.push_back(*newest[key]);
        PbType& type = schema->m_types.back();
        // The key is taken from the copy, not from `key`, which points into a file record that a
        // later load may free.
        schema->m_byName.emplace(WithoutDot(type.fullName), &type);
    }
    // Looks a declared name up as protoc would from `scope`: innermost scope first.
    auto resolve = [&schema](const std::string& name, const std::string& scope) -> const PbType* {
        if (name.empty()) return nullptr;
        if (name.front() == '.') return schema->Find(name);
        std::string outer = scope;
        // Name "Item" in scope "game.Shop" is tried as "game.Shop.Item", then "game.Item", then
        // "Item".
        for (;;) {
            const PbType* found = schema->Find(outer.empty() ? name : outer + "." + name);
            if (found != nullptr || outer.empty()) return found;
            size_t dot = outer.rfind('.');
            outer = dot == std::string::npos ? std::string() : outer.substr(0, dot);
        }
    };
    for (PbType& type : schema->m_types) {
        if (type.isEnum) {
            for (const PbEnumValue& value : type.values) {
                // The tables point into `type.values`, so that vector must not change from here
                // on.
                type.valueByName.emplace(value.name, &value);
                type.valueByNumber.emplace(value.number, &value);  // the first name of a number wins
            }
            continue;
        }
        std::string key(WithoutDot(type.fullName));
        if (!m_removedFields.empty()) {
            // Done before pointers to the fields are taken, since erasing shifts the remaining
            // elements.
            std::erase_if(type.fields, [&](const PbField& f) { return m_removedFields.count(key + "\n" + f.name) != 0; });
        }
        for (PbField& f : type.fields) f.owner = &type;
    }
    for (const auto& file : m_files) {
        for (const PbField& declared : file->extensions) {
            PbType* target = const_cast<PbType*>(resolve(declared.extendee, declared.scope));
            // An extension whose target is not loaded is left out of this snapshot. Its file
            // record stays, so a later load of the target attaches it.
            if (target == nullptr || target->isEnum) continue;
            std::string key(WithoutDot(target->fullName));
            if (m_removedFields.count(key + "\n" + declared.name) != 0) continue;
            // The message's own fields take precedence over an extension with the same number or
            // name.
            bool taken = std::any_of(target->fields.begin(), target->fields.end(),
                                     [&](const PbField& f) { return f.number == declared.number || f.name == declared.name; });
            if (taken) continue;
            // A newer extension of the same number or name replaces the older one.
            auto& list = target->extensions;
            std::erase_if(list, [&](const PbField* f) { return f->number == declared.number || f->name == declared.name; });
            schema->m_extensions.push_back(declared);
            // Pointers to these elements are kept in the targets, so `m_extensions` must not move
            // them as it grows either.
            PbField& extension = schema->m_extensions.back();
            extension.owner = target;
            extension.oneof = -1;
            list.push_back(&extension);
        }
    }
    // Settles kind, type, map, packed and default in that order, since each step uses earlier
    // ones. It runs after all types and extensions are in place.
    auto link = [&](PbField& f) {
        const PbType* type = f.typeName.empty() ? nullptr : resolve(f.typeName, f.scope);
        if (type != nullptr) {
            if (type->isEnum) f.kind = kPbEnum;
            else if (f.kind != kPbGroup) f.kind = kPbMessage;
        }
        // A named type that is not loaded leaves the field's type unknown until a load brings it.
        if (type == nullptr && (!f.typeName.empty() || f.kind == kPbMessage || f.kind == kPbGroup || f.kind == kPbEnum)) {
            f.kind = kPbUnknown;
        }
        f.type = type;
        f.map = f.Repeated() && type != nullptr && !type->isEnum && type->isMap;
        bool proto3 = f.owner != nullptr && f.owner->proto3;
        // An explicit option wins; without one, repeated packable fields are packed in proto3
        // only.
        f.packed = f.Repeated() && Packable(f.kind) && (f.packedSet ? f.packed : proto3);
        ParseDefault(f);
    };
    // Slots number everything named in the snapshot: fields, extensions, types, then enum values.
    // Each step must add to `m_names` in the same order, so that the slot is also the index of the
    // name. With 3 fields, 1 extension and 2 types, the types get 4 and 5 and enum values start at
    // 6.
    size_t slot = 0;
    for (PbType& type : schema->m_types) {
        for (PbField& f : type.fields) {
            link(f);
            f.slot = static_cast<uint32_t>(slot++);
            schema->m_names.push_back(&f.name);
        }
    }
    for (PbField& f : schema->m_extensions) {
        link(f);
        f.slot = static_cast<uint32_t>(slot++);
        schema->m_names.push_back(&f.name);
    }
    // Every slot below this number belongs to a field or an extension.
    schema->m_fieldSlots = slot;
    for (PbType& type : schema->m_types) {
        type.slot = static_cast<uint32_t>(slot++);
        schema->m_names.push_back(&type.fullName);
        if (type.isEnum) continue;
        // Keeps pointers into `type.fields`, which must not be resized after this.
        for (const PbField& f : type.fields) type.ordered.push_back(&f);
        type.ordered.insert(type.ordered.end(), type.extensions.begin(), type.extensions.end());
        // The stable sort keeps declaration order among equal numbers, which the removal of
        // duplicates below relies on. The type's own fields come before extensions.
        std::stable_sort(type.ordered.begin(), type.ordered.end(),
                         [](const PbField* a, const PbField* b) { return a->number < b->number; });
        // Duplicate numbers (a hand-made descriptor): the first declared is the one the wire uses.
        type.ordered.erase(std::unique(type.ordered.begin(), type.ordered.end(),
                                       [](const PbField* a, const PbField* b) { return a->number == b->number; }),
                           type.ordered.end());
        for (size_t i = 0; i < type.ordered.size(); ++i) {
            const PbField* f = type.ordered[i];
            const_cast<PbField*>(f)->index = static_cast<uint32_t>(i);  // fields of this snapshot
            // If two fields share a name, the one with the lower number is found, since emplace
            // keeps the first.
            type.byName.emplace(f->name, f);
        }
        int32_t highest = type.ordered.empty() ? 0 : type.ordered.back()->number;
        // Uses a direct table only while the numbers are fairly compact. With 10 fields the limit
        // is 4 * 10 + 64 = 104; a highest number of 5000 would waste memory and is left to the
        // binary search.
        if (highest >= 0 && highest <= static_cast<int32_t>(4 * type.ordered.size() + 64)) {
            type.dense.assign(static_cast<size_t>(highest) + 1, nullptr);
            for (const PbField* f : type.ordered) {
                if (f->number >= 0) type.dense[static_cast<size_t>(f->number)] = f;
            }
        }
    }
    for (PbType& type : schema->m_types) {
        if (!type.isEnum) continue;
        // The values of one enum get consecutive slots, so value i of the list has slot
        // `valueSlot` + i.
        type.valueSlot = static_cast<uint32_t>(slot);
        for (const PbEnumValue& value : type.values) {
            schema->m_names.push_back(&value.name);
            ++slot;
        }
    }
    // Published last, when every link and table is finished, so Current() does not hand out a
    // half-built snapshot.
    m_schema = std::move(schema);
}

}  // namespace engine::luamodules
