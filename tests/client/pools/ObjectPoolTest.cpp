/*
 * Exercises an object pool that comes in two forms: a store shared through static calls, with one
 * list per runtime type, and a separate queue inside an ObjectPool instance. The tests drive the
 * shared store with Push, Pop and Remove and look into its map through content(). That map
 * outlives a single test, so tests that fill it remove their types at the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeindex>

#include "client/pools/ObjectPool.h"

using namespace kelvo;

namespace {

struct Record {
    Record() = default;
    Record(int i, std::string t) : id(i), text(std::move(t)) {}
    int id = 0;
    std::string text;
};

struct Shape {
    virtual ~Shape() = default;
    int sides = 0;
};
// Two bases, so that the Circle part does not start where the Shape part does.
struct Tagged {
    virtual ~Tagged() = default;
    int tag = 5;
};
struct Circle : Tagged, Shape {};

struct Fresh {
    explicit Fresh(int v) : value(v) {}
    int value;
};

// Gives 0 both for a type without an entry and for an entry with an empty list; content().count()
// tells the two apart.
size_t PooledCount(std::type_index type) {
    auto it = ObjectPool::content().find(type);
    return it == ObjectPool::content().end() ? 0 : it->second.size();
}

TEST(ObjectPool, PopOfANewTypeBuildsOneAndLeavesAnEmptyList) {
    ASSERT_EQ(ObjectPool::content().count(typeid(Fresh)), 0u);
    auto made = ObjectPool::Pop<Fresh>(17);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->value, 17);
    ASSERT_EQ(ObjectPool::content().count(typeid(Fresh)), 1u);
    EXPECT_EQ(PooledCount(typeid(Fresh)), 0u);
    ObjectPool::Remove<Fresh>();
    EXPECT_EQ(ObjectPool::content().count(typeid(Fresh)), 0u);
}

TEST(ObjectPool, HandsObjectsBackFirstInFirstOutWithoutResettingThem) {
    auto a = std::make_shared<Record>(1, "a");
    auto b = std::make_shared<Record>(2, "b");
    ObjectPool::Push(a);
    ObjectPool::Push(b);
    EXPECT_EQ(ObjectPool::Pop<Record>(), a);
    ObjectPool::Push(a);
    EXPECT_EQ(ObjectPool::Pop<Record>(), b);
    ObjectPool::Push(b);
    // The list is now a, b, b: the next three pops give a, b and b, and the fourth finds nothing
    // and builds a Record from its arguments.
    ObjectPool::Push(b);  // not checked: pooled twice
    EXPECT_EQ(ObjectPool::Pop<Record>(), a);
    EXPECT_EQ(ObjectPool::Pop<Record>(), b);
    auto again = ObjectPool::Pop<Record>();
    EXPECT_EQ(again, b);
    EXPECT_EQ(again->text, "b");
    auto built = ObjectPool::Pop<Record>(3, "c");
    EXPECT_NE(built, a);
    EXPECT_NE(built, b);
    EXPECT_EQ(built->id, 3);

    ObjectPool::Push(a);
    ObjectPool::Remove<Record>();
    // The test still holds a, so a newly built Record cannot happen to get the same address.
    EXPECT_NE(ObjectPool::Pop<Record>(), a);
    ObjectPool::Remove<Record>();
}

TEST(ObjectPool, KeysObjectsByTheirRuntimeType) {
    auto circle = std::make_shared<Circle>();
    circle->sides = 1;
    std::shared_ptr<Shape> asShape = circle;
    ObjectPool::Push(asShape);
    EXPECT_EQ(PooledCount(typeid(Shape)), 0u);
    EXPECT_EQ(PooledCount(typeid(Circle)), 1u);
    auto back = ObjectPool::Pop<Circle>();
    EXPECT_EQ(back, circle);
    // Reading a field from each base shows that the pointer was converted properly from Shape back
    // to Circle.
    EXPECT_EQ(back->sides, 1);
    EXPECT_EQ(back->tag, 5);
    ObjectPool::Remove<Circle>();
    ObjectPool::Remove<Shape>();
}

TEST(ObjectPool, InstancePoolIsFifoAndSeparateFromTheSharedOne) {
    ObjectPool pool;
    EXPECT_FALSE(pool.PopObj());
    auto a = std::make_shared<Record>(1, "a");
    auto circle = std::make_shared<Circle>();
    pool.PushObj(a);
    pool.PushObj(std::shared_ptr<Shape>(circle));
    EXPECT_EQ(PooledCount(typeid(Record)), 0u);

    PooledObject first = pool.PopObj();
    EXPECT_EQ(first.As<Record>(), a);
    // Asking for the wrong type gives null.
    EXPECT_EQ(first.As<Circle>(), nullptr);
    EXPECT_EQ(pool.PopObj().As<Circle>(), circle);
    EXPECT_FALSE(pool.PopObj());

    pool.PushObj(a);
    pool.Clear();
    EXPECT_FALSE(pool.PopObj());
}

}  // namespace
