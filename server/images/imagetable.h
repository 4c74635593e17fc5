#pragma once
// Building blocks of the product images. A table is assembled at compile time
// from blocks of rows (the core block most images begin with, a product's own
// rows) and a few edits, so the table of a product's second generation reads as
// the first one with its differences applied. Every table is a constant
// expression: it is complete before any static object registers it, whatever the
// order in which the image sources are initialised.
//
// A misspelt edit (an address the table lacks, a table that overflows its size)
// is not a constant expression and stops the build.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "server/engine/datamodel.h"

namespace imagetable {

using Row = GenericDate::DateStatics;
using Maker = GenericDate::MakeProc;

constexpr int32_t PER_CHANNEL = -1;  // one value per data and soft channel
constexpr int32_t START_SET = GenericDate::FLAG_REPLAY_SET;
constexpr int32_t START_GET = GenericDate::FLAG_REPLAY_GET;
constexpr int32_t NEVER_VALID = GenericDate::FLAG_NEVER_VALID;
constexpr int32_t SECRET = GenericDate::FLAG_SECRET;

constexpr Row END_ROW = {"", -1, 0, 0, nullptr, nullptr, nullptr};

namespace detail {
// Not constexpr on purpose: reaching it during a constant evaluation fails the build.
inline void editFailed(const char*) {}

// Position (from 0) of address among the count rows.
constexpr size_t positionOf(const Row* rows, size_t count, int32_t address) {
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].address == address) return i;
    }
    editFailed("address not in the table");
    return count;
}
}  // namespace detail

// A table of exactly N rows and the end row, filled in steps. The row positions
// of the edits count from 1, as a table is read.
template <size_t N>
struct Table {
    Row rows[N + 1];
    size_t size = 0;

    constexpr Table() : rows{} {
        for (Row& r : rows) r = END_ROW;
    }

    // Rows first to last (positions from 1) of a block.
    template <size_t M>
    constexpr Table& append(const Row (&block)[M], size_t first = 1, size_t last = M) {
        if (first < 1 || last > M || first > last) detail::editFailed("bad block range");
        for (size_t i = first - 1; i < last; ++i) put(size, block[i]);
        return *this;
    }
    constexpr Table& appendRow(const Row& row) {
        put(size, row);
        return *this;
    }
    template <size_t M>
    constexpr Table& append(const Table<M>& other) {
        for (size_t i = 0; i < other.size; ++i) put(size, other.rows[i]);
        return *this;
    }
    // The rows of a block (or table) from the row of address first through the
    // row of address last, in the block's order: a stretch of shared rows named
    // by the rows it starts and ends with.
    template <size_t M>
    constexpr Table& appendSpan(const Row (&block)[M], int32_t first, int32_t last) {
        return appendSpanOf(block, M, first, last);
    }
    template <size_t M>
    constexpr Table& appendSpan(const Table<M>& other, int32_t first, int32_t last) {
        return appendSpanOf(other.rows, other.size, first, last);
    }

    // Position (from 0) of address in the table.
    constexpr size_t find(int32_t address) const { return detail::positionOf(rows, size, address); }

    constexpr Table& drop(std::initializer_list<int32_t> addresses) {
        for (int32_t a : addresses) remove(find(a), 1);
        return *this;
    }
    // Replaces the stretch from the row of first to the row of last by block.
    template <size_t M>
    constexpr Table& replace(int32_t first, int32_t last, const Row (&block)[M]) {
        const size_t from = find(first), to = find(last);
        if (to < from) detail::editFailed("stretch ends before it starts");
        remove(from, to - from + 1);
        for (size_t i = 0; i < M; ++i) put(from + i, block[i]);
        return *this;
    }
    template <size_t M>
    constexpr Table& insertAfter(int32_t address, const Row (&block)[M]) {
        const size_t at = find(address) + 1;
        for (size_t i = 0; i < M; ++i) put(at + i, block[i]);
        return *this;
    }

    constexpr Table& withCount(std::initializer_list<int32_t> addresses, int32_t count) {
        for (int32_t a : addresses) rows[find(a)].count = count;
        return *this;
    }
    constexpr Table& withFlags(std::initializer_list<int32_t> addresses, int32_t flags) {
        for (int32_t a : addresses) rows[find(a)].flags = flags;
        return *this;
    }
    // The client side's SET maker, the controller side's ACK maker.
    constexpr Table& withSlot1(std::initializer_list<int32_t> addresses, Maker maker) {
        for (int32_t a : addresses) rows[find(a)].setProc = maker;
        return *this;
    }
    // The client side's GET maker (unused on the controller side).
    constexpr Table& withSlot2(std::initializer_list<int32_t> addresses, Maker maker) {
        for (int32_t a : addresses) rows[find(a)].getProc = maker;
        return *this;
    }
    // The client side's DO maker, the controller side's TELL maker.
    constexpr Table& withSlot3(std::initializer_list<int32_t> addresses, Maker maker) {
        for (int32_t a : addresses) rows[find(a)].doProc = maker;
        return *this;
    }
    // The row of each from keeps its place, name, count, flags and makers under
    // the address to.
    template <size_t M>
    constexpr Table& readdress(const std::pair<int32_t, int32_t> (&moves)[M]) {
        for (const auto& m : moves) rows[find(m.first)].address = m.second;
        return *this;
    }
    // The row of address under another name.
    constexpr Table& withName(int32_t address, const char* name) {
        rows[find(address)].name = name;
        return *this;
    }
    // Every row's name emptied: a table that carries addresses only.
    constexpr Table& unnamed() {
        for (size_t i = 0; i < size; ++i) rows[i].name = "";
        return *this;
    }

    // The rows in table order, the end row left out.
    constexpr const Row* begin() const { return rows; }
    constexpr const Row* end() const { return rows + size; }

private:
    constexpr Table& appendSpanOf(const Row* block, size_t count, int32_t first, int32_t last) {
        const size_t from = detail::positionOf(block, count, first);
        const size_t to = detail::positionOf(block, count, last);
        if (to < from) detail::editFailed("stretch ends before it starts");
        for (size_t i = from; i <= to && i < count; ++i) put(size, block[i]);
        return *this;
    }
    // Inserts row at position at, moving the rows from there one down.
    constexpr void put(size_t at, const Row& row) {
        if (size >= N || at > size) {
            detail::editFailed("table larger than its size");
            return;
        }
        for (size_t i = size; i > at; --i) rows[i] = rows[i - 1];
        rows[at] = row;
        ++size;
    }
    constexpr void remove(size_t at, size_t count) {
        for (size_t i = at; i + count < size; ++i) rows[i] = rows[i + count];
        for (size_t i = size - count; i < size; ++i) rows[i] = END_ROW;
        size -= count;
    }
};

// A table of the N rows of block, in its order. N is the count of the product's
// list, so a row lost from the block or added to it stops the build.
template <size_t N, size_t M>
constexpr Table<N> tableOf(const Row (&block)[M]) {
    static_assert(M == N, "the block has another number of rows than its list");
    Table<N> t;
    t.append(block);
    return t;
}

// One initial value of the client side: address at indexes first to last.
struct InitValue {
    int32_t address;
    int first;
    int last;
    int32_t value;
};

// The initDate of an image: stores the listed values of the row's address.
template <size_t M>
void applyInitValues(const InitValue (&values)[M], const Row* row, GenericDate* element) {
    for (const InitValue& v : values) {
        if (v.address != row->address) continue;
        for (int i = v.first; i <= v.last; ++i) element->setInt32(v.value, i);
    }
}

}  // namespace imagetable
