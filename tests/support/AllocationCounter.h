#pragma once
// Counts heap allocations, so a test or benchmark can show that a steady state allocates nothing:
// linking AllocationCounter.cpp (the `kelvo_allocation_counter` object library) replaces every plain
// form of operator new and delete for the whole program. Take the count before and after the work
// and compare; allocations of every thread count. The pairs stay matched (malloc/free), so memory
// never crosses between these and the runtime's forms (sanitisers check that).
namespace kelvo::test {

// Allocations made through operator new since the program started.
long AllocationCount();

}  // namespace kelvo::test
