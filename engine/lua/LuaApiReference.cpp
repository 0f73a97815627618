/*
 * Builds the text by joining two sources: the entries recorded in the environment's catalog and
 * the Lua tables that scripts actually reach. WriteLuaApiReference groups the entries by class or
 * global scope, has CheckTables compare each class's tables with its entries, then sorts the
 * entries and turns each into one line through Renderer. Both the table check and the rendering
 * add to one shared list of problems, so that list is complete only once the last line has been
 * rendered. AppendLines writes the bullets and drops repeated ones.
 */
#include "engine/lua/LuaApiReference.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "engine/lua/LuaEnv.h"

namespace engine {

namespace {

using detail::ClassInfo;
using detail::ClassPart;
using Kind = LuaApiEntry::Kind;

// Renders the entries of one scope and collects the types that never were registered.
class Renderer {
public:
    explicit Renderer(std::vector<std::string>* problems) : m_problems(problems) {}

    // Turns a type callback into text; a null callback gives an empty string. `where` only labels
    // the problems, so the same unregistered class is reported once for each place that uses it.
    std::string Type(LuaTypeText text, const std::string& where) {
        std::string name = text ? text() : std::string();
        // Unregistered classes come back marked, possibly inside a list or a map: name each one,
        // then show a bare "?".
        const char mark = detail::kUnregisteredMark;
        // Marks come in pairs around a class name. Erasing both marks and the name leaves the
        // surrounding text, and the next search starts at the same position because the rest of
        // the string has moved there.
        for (size_t at = name.find(mark); at != std::string::npos; at = name.find(mark, at)) {
            const size_t end = name.find(mark, at + 1);
            // A mark without a partner ends the scan; the text after it stays as it is.
            if (end == std::string::npos) break;
            if (m_problems)
                m_problems->push_back(where + ": " + name.substr(at + 1, end - at - 1) + " is not registered for Lua");
            name.erase(at, end - at + 1);
        }
        return name;
    }

    // Joins the parameter types in order: two number parameters give "(number, number)", none give
    // "()".
    std::string Params(const LuaApiEntry& e, const std::string& where) {
        std::string out = "(";
        for (size_t i = 0; i < e.params.size(); ++i) out += (i ? ", " : "") + Type(e.params[i], where);
        return out + ")";
    }

    // A missing result callback means nothing is returned, and the line then ends after the
    // parameters instead of showing an empty type.
    std::string Result(const LuaApiEntry& e, const std::string& where) {
        if (!e.result) return {};
        return ": " + Type(e.result, where);
    }

    // Keeps the members in registration order, not sorted by name or value: A = 0 and B = 1 give
    // "{ A = 0, B = 1 }".
    static std::string Members(const LuaApiEntry& e) {
        std::string out = "{ ";
        for (size_t i = 0; i < e.enumMembers.size(); ++i)
            out += (i ? ", " : "") + e.enumMembers[i].first + " = " + std::to_string(e.enumMembers[i].second);
        return out + " }";
    }

    // One line of the reference for `e`, a member of the class (or global table) `owner`.
    std::string Line(const std::string& owner, const LuaApiEntry& e) {
        const std::string prefix = owner.empty() ? std::string() : owner + ".";
        const std::string where = prefix + e.name;
        const std::string& sig = e.signature;
        switch (e.kind) {
            // A constructor is shown as a call of the class itself, so the entry's own name and
            // result are left out.
            case Kind::Constructor: return owner + Params(e, owner + "()");
            // A hand-written signature replaces parameters and result together. Its types are not
            // passed through Type, so they never add a problem.
            case Kind::Static: return prefix + e.name + (sig.empty() ? Params(e, where) + Result(e, where) : sig);
            case Kind::Method: return "obj:" + e.name + (sig.empty() ? Params(e, where) + Result(e, where) : sig);
            case Kind::Property:
                return "obj." + e.name + Result(e, where) + (e.readOnly ? " (read-only)" : "");
            case Kind::StaticProperty:
                return prefix + e.name + Result(e, where) + (e.readOnly ? " (read-only)" : "");
            case Kind::Enum: return prefix + e.name + " = " + Members(e);
        }
        return {};
    }

private:
    // Not owned; may be null, in which case Type still strips the marks but reports nothing.
    std::vector<std::string>* m_problems;
};

// Sort rank of a kind inside a class section. Constructors come first and methods last, whatever
// order the enumerators are declared in.
int Order(Kind kind) {
    switch (kind) {
        case Kind::Constructor: return 0;
        case Kind::Enum: return 1;
        case Kind::StaticProperty: return 2;
        case Kind::Static: return 3;
        case Kind::Property: return 4;
        case Kind::Method: return 5;
    }
    return 6;
}

// Tells whether an entry of kind `recorded` accounts for a key found in table `part`. Getters and
// setters both map to Property, so one entry covers the two tables, including the marker a
// read-only property leaves among the setters.
bool IsFamily(Kind recorded, ClassPart part) {
    switch (part) {
        case ClassPart::Methods: return recorded == Kind::Method;
        case ClassPart::Getters:
        case ClassPart::Setters: return recorded == Kind::Property;
        // Enumerations share the statics table with the static functions, so either kind describes
        // a key there.
        case ClassPart::Statics: return recorded == Kind::Static || recorded == Kind::Enum;
        case ClassPart::StaticGetters:
        case ClassPart::StaticSetters: return recorded == Kind::StaticProperty;
    }
    return false;
}

const char* PartName(ClassPart part) {
    switch (part) {
        case ClassPart::Methods: return "method";
        case ClassPart::Getters: return "property";
        case ClassPart::Setters: return "property setter";
        case ClassPart::Statics: return "static";
        case ClassPart::StaticGetters: return "static property";
        case ClassPart::StaticSetters: return "static property setter";
    }
    return "member";
}

// Members present in the class's Lua tables that no registration described.
// Enumerations registered under the class's name (`Enum("Class.Kind", ...)`) are described by
// `scoped`.
void CheckTables(lua_State* L, const ClassInfo* cls, const std::vector<const LuaApiEntry*>& entries,
                 const std::vector<const LuaApiEntry*>& scoped, std::vector<std::string>& problems) {
    // Each part and the constructor check end by restoring this height, so the caller's stack is
    // unchanged.
    const int top = lua_gettop(L);
    for (ClassPart part : {ClassPart::Methods, ClassPart::Getters, ClassPart::Setters, ClassPart::Statics,
                           ClassPart::StaticGetters, ClassPart::StaticSetters}) {
        detail::PushClassPart(L, cls, part);
        const int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table)) {
            // Numeric keys are skipped before lua_tostring, which would convert such a key in
            // place and break the lua_next traversal.
            if (lua_type(L, -2) == LUA_TSTRING) {
                const std::string key = lua_tostring(L, -2);
                // Classes registered below this one ("Localization.Accessor") sit in its statics.
                const bool nestedClass = part == ClassPart::Statics && detail::ClassOfTable(L, -1);
                const bool described = std::any_of(entries.begin(), entries.end(), [&](const LuaApiEntry* e) {
                    return e->name == key && IsFamily(e->kind, part);
                }) || (part == ClassPart::Statics && std::any_of(scoped.begin(), scoped.end(), [&](const LuaApiEntry* e) {
                    return e->name == key && e->kind == Kind::Enum;
                }));
                if (!nestedClass && !described)
                    problems.push_back(cls->name + "." + key + ": a " + PartName(part) + " no registration describes");
            }
            lua_pop(L, 1);
        }
        lua_settop(L, top);
    }
    // A constructor is not a key in any of the six tables: it is the "__call" of the statics
    // table's metatable, so it needs its own look.
    detail::PushClassPart(L, cls, ClassPart::Statics);
    if (lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "__call");
        const bool constructed = lua_isfunction(L, -1);
        const bool described = std::any_of(entries.begin(), entries.end(),
                                           [](const LuaApiEntry* e) { return e->kind == Kind::Constructor; });
        if (constructed && !described) problems.push_back(cls->name + ": a constructor no registration describes");
    }
    lua_settop(L, top);
}

// The same registration made twice (a class extended from two places) shows once.
void AppendLines(std::string& out, const std::vector<std::string>& lines) {
    // Only the test for repeats uses the set; the output keeps the order of `lines`. Overloads
    // with different parameters differ as text and all stay.
    std::set<std::string> seen;
    for (const std::string& line : lines)
        if (seen.insert(line).second) out += "- `" + line + "`\n";
}

}  // namespace

std::string WriteLuaApiReference(LuaEnv& env, std::vector<std::string>* problems) {
    std::vector<std::string> found;
    Renderer renderer(&found);

    // Every class once, under the name it was last registered with.
    std::map<std::string, const ClassInfo*> classes;
    // Keyed by the class's own name, not the name in the environment's map, so a class listed
    // there under two names gets one section. The map also puts the sections in name order.
    for (const auto& [name, cls] : env.classes()) classes[cls->name] = cls;

    std::map<const ClassInfo*, std::vector<const LuaApiEntry*>> byClass;
    std::map<std::string, std::vector<const LuaApiEntry*>> globals;
    // An entry that belongs to a class is grouped by the class pointer; the others are grouped by
    // their scope, which is empty for a plain global.
    for (const LuaApiEntry& e : env.api().entries()) {
        if (e.cls) byClass[e.cls].push_back(&e);
        else globals[e.scope].push_back(&e);
    }

    std::string out;
    out += "## Classes\n\n";
    for (const auto& [name, cls] : classes) {
        // Indexing creates an empty list for a class without entries, so it still gets a section
        // and its tables are still checked.
        std::vector<const LuaApiEntry*>& entries = byClass[cls];
        const auto scoped = globals.find(name);
        CheckTables(env.state(), cls, entries, scoped != globals.end() ? scoped->second : std::vector<const LuaApiEntry*>{}, found);
        out += "### " + name + "\n\n";
        if (cls->base) out += "Base: `" + cls->base->name + "` (its members apply)\n\n";
        // Kinds in a fixed order, names in order within a kind, overloads as registered.
        std::stable_sort(entries.begin(), entries.end(), [](const LuaApiEntry* a, const LuaApiEntry* b) {
            // Compares rank first, then name: static "b" comes before method "a". Overloads
            // compare equal, and the stable sort leaves them in registration order.
            return Order(a->kind) != Order(b->kind) ? Order(a->kind) < Order(b->kind) : a->name < b->name;
        });
        std::vector<std::string> lines;
        for (const LuaApiEntry* e : entries) lines.push_back(renderer.Line(name, *e));
        if (lines.empty()) out += "(no members of its own)\n";
        AppendLines(out, lines);
        out += "\n";
    }

    std::vector<std::string> functions, enums;
    for (auto& [scope, entries] : globals) {
        // Scopes come in map order, so unscoped globals, with an empty key, precede the ones
        // inside a table. Names are sorted only within their scope.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const LuaApiEntry* a, const LuaApiEntry* b) { return a->name < b->name; });
        for (const LuaApiEntry* e : entries) {
            const std::string line = renderer.Line(scope, *e);
            (e->kind == Kind::Enum ? enums : functions).push_back(line);
        }
    }
    out += "## Global enumerations\n\n";
    AppendLines(out, enums);
    out += "\n## Global functions\n\n";
    AppendLines(out, functions);

    // Done after the last rendered line, since `renderer` still writes to `found` until then. The
    // caller's list is replaced, not extended.
    if (problems) *problems = std::move(found);
    return out;
}

}  // namespace engine
