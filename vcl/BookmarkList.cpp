#include "BookmarkList.h"

#include <algorithm>
#include <utility>

namespace Vcl {

void TBookmarkList::IndexError(int Index) const
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + "): the selection holds " +
                     std::to_string(Count()) + " records");
}

void TBookmarkList::ClosedError()
{
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TBookmarkList::ControlsEnabled()
{
    Settle();
    if (!FHeldBack)
        return;
    FHeldBack = false;
    FOwner.SelectionChanged(-1);
}

TBookmarkList::TPlace TBookmarkList::Locate(TBookmark Item) const
{
    // The dataset's bookmark order (CompareBookmarks) is that of their raw values.
    const auto block = std::partition_point(FBlocks.begin(), FBlocks.end(),
                                            [&](const TBlock& B) { return B.Back().Raw() < Item.Raw(); });
    if (block == FBlocks.end())
        return {FBlocks.size(), 0};
    const auto at = std::size_t(block - FBlocks.begin());
    if (block->IsRun()) // its last is at or past Item
        return {at, Item.Raw() < block->First ? 0 : std::size_t(Item.Raw() - block->First)};
    const auto less = [](TBookmark A, TBookmark B) { return A.Raw() < B.Raw(); };
    return {at,
            std::size_t(std::lower_bound(block->Items.begin(), block->Items.end(), Item, less) - block->Items.begin())};
}

TBookmark TBookmarkList::ItemOfOtherBlock(int Index) const
{
    Settle();
    if (unsigned(Index) >= unsigned(FCount))
        IndexError(Index);
    // The block that starts last at or before Index.
    const auto block = std::size_t(std::upper_bound(FStarts.begin(), FStarts.end(), Index) - FStarts.begin() - 1);
    const TBlock& b = FBlocks[block];
    FRead = {b.IsRun() ? nullptr : b.Items.data(), b.First, b.Size(), FStarts[block]};
    return b.At(std::size_t(Index - FRead.Start));
}

namespace {
// Writes First, First + 1, ... into Count ints at At. Eight at a time, so
// that the compiler writes them as vectors at its cheapest optimisation
// settings too, which std::iota does not get.
void CountUp(int* At, std::size_t Count, int First)
{
    std::size_t k = 0;
    for (; k + 8 <= Count; k += 8)
        for (int j = 0; j < 8; ++j)
            At[k + std::size_t(j)] = First + int(k) + j;
    for (; k < Count; ++k)
        At[k] = First + int(k);
}
} // namespace

int TBookmarkList::Records(int* Into) const
{
    Settle();
    const TDataSet* ds = FLink.DataSet();
    int* at = Into;
    // Whether every block so far is a run of consecutive records, each
    // past the one before, so that no pass below need look for records
    // gone or out of order.
    bool ascending = true;
    int next = 0;
    for (const TBlock& block : FBlocks) {
        int first;
        if (block.IsRun() && ds && ds->RunOfRecords(block.First, block.Length, first)) {
            CountUp(at, block.Length, first);
            ascending = ascending && first >= next;
            next = first + int(block.Length);
        } else {
            ascending = false;
            if (!ds)
                std::fill(at, at + block.Size(), -1);
            else if (block.IsRun())
                ds->BookmarkRunIndexes(block.First, block.Length, at);
            else
                ds->BookmarkIndexes(block.Items.data(), block.Items.size(), at);
        }
        at += block.Size();
    }
    if (ascending)
        return int(at - Into);
    // Records gone are left out. Bookmarks are in the dataset's order, which
    // a model's moves may have made other than the records'. Both are
    // looked for in one pass without branches, in integers (the signs ORed,
    // the descents ORed), which the compiler widens as it does not bools.
    const std::ptrdiff_t n = at - Into;
    int signs = n > 0 ? Into[0] : 0, descents = 0;
    for (std::ptrdiff_t i = 1; i < n; ++i) {
        signs |= Into[i];
        descents |= int(Into[i] < Into[i - 1]);
    }
    int* end = signs < 0 ? std::remove(Into, at, -1) : at;
    if (descents && !std::is_sorted(Into, end))
        std::sort(Into, end);
    return int(end - Into);
}

bool TBookmarkList::Find(TBookmark Item, int& Index) const
{
    Settle();
    if (PastTheEnd(Item)) {
        Index = FCount;
        return false;
    }
    const TPlace at = Locate(Item);
    Index = FStarts[at.Block] + int(at.Offset);
    return FBlocks[at.Block].At(at.Offset) == Item;
}

bool TBookmarkList::Defer(TBookmark Item)
{
    const TPlace at = Locate(Item);
    if (at.Block < FBlocks.size() && FBlocks[at.Block].At(at.Offset) == Item)
        return false;
    FPending.push_back(Item);
    FRead = {}; // so that Items settles first
    return true;
}

void TBookmarkList::PlacePending()
{
    std::vector<TBookmark> pending = std::exchange(FPending, {});
    const auto less = [](TBookmark A, TBookmark B) { return A.Raw() < B.Raw(); };
    std::sort(pending.begin(), pending.end(), less);
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    // A few go in one at a time; many are added again with the bookmarks
    // held, in order, as DropStale adds them.
    if (pending.size() * 32 < std::size_t(FCount)) {
        for (const TBookmark b : pending)
            Place(b, true);
        return;
    }
    const std::vector<TBlock> held = std::move(FBlocks);
    Empty();
    auto next = pending.begin();
    for (const TBlock& block : held)
        for (std::size_t k = 0; k < block.Size(); ++k) {
            const TBookmark b = block.At(k);
            for (; next != pending.end() && next->Raw() < b.Raw(); ++next)
                Append(*next);
            Append(b);
        }
    for (; next != pending.end(); ++next)
        Append(*next);
}

void TBookmarkList::AppendToList(TBookmark Item)
{
    if (FBlocks.empty() || FBlocks.back().IsRun() || FBlocks.back().Items.size() == BlockSize) {
        FStarts.push_back(FCount);
        FBlocks.emplace_back().Items.reserve(MinRun);
    }
    std::vector<TBookmark>& items = FBlocks.back().Items;
    if (items.size() == items.capacity())
        FRead = {}; // the items move
    items.push_back(Item);
    ++FCount;
    // Strictly ascending: the last MinRun are consecutive when the first
    // of them is MinRun - 1 below the last.
    if (items.size() < MinRun || items[items.size() - MinRun].Raw() != Item.Raw() - (MinRun - 1))
        return;
    items.resize(items.size() - MinRun);
    if (items.empty()) {
        FBlocks.pop_back();
        FStarts.pop_back();
    }
    FStarts.push_back(FCount - int(MinRun));
    FBlocks.push_back({Item.Raw() - (MinRun - 1), MinRun, {}});
    FRead = {};
}

void TBookmarkList::AppendRun(std::uint64_t First, std::size_t Length)
{
    if (Length < MinRun) {
        for (std::size_t k = 0; k < Length; ++k)
            Append(TBookmark(First + k));
        return;
    }
    FRead = {};
    FCount += int(Length);
    if (!FBlocks.empty() && FBlocks.back().IsRun() && FBlocks.back().First + FBlocks.back().Length == First) {
        FBlocks.back().Length += Length;
        return;
    }
    FStarts.push_back(FCount - int(Length));
    FBlocks.push_back({First, Length, {}});
}

bool TBookmarkList::SelectShown()
{
    const TDataSet& ds = CheckedDataSet();
    std::vector<TBookmarkRun> runs;
    if (FCount != 0 || !FPending.empty() || !ds.ShownBookmarkRuns(runs))
        return false;
    for (const TBookmarkRun& run : runs)
        AppendRun(run.First, std::size_t(run.Length));
    if (FCount != 0)
        Changed(&ds, -1, [this] { FOwner.InvalidateAll(); });
    return true;
}

void TBookmarkList::Insert(TPlace At, TBookmark Item)
{
    if (At.Block == FBlocks.size())
        return Append(Item);
    ++FCount;
    FRead = {};
    const auto moveStarts = [this](std::size_t From) {
        for (std::size_t b = From; b < FStarts.size(); ++b)
            ++FStarts[b];
    };
    TBlock* before = At.Block > 0 ? &FBlocks[At.Block - 1] : nullptr;
    TBlock& block = FBlocks[At.Block];
    if (before && before->IsRun() && before->First + before->Length == Item.Raw()) {
        ++before->Length; // continues the run before
        moveStarts(At.Block);
        if (block.IsRun() && block.First == Item.Raw() + 1) {
            // and joins it to the run after
            before->Length += block.Length;
            FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(At.Block));
            FStarts.erase(FStarts.begin() + std::ptrdiff_t(At.Block));
        }
        return;
    }
    if (block.IsRun()) {
        // Absent from the run, Item comes before it.
        if (Item.Raw() + 1 == block.First) {
            --block.First;
            ++block.Length;
            moveStarts(At.Block + 1);
        } else if (before && !before->IsRun() && before->Items.size() < BlockSize) {
            before->Items.push_back(Item);
            moveStarts(At.Block);
        } else {
            FBlocks.insert(FBlocks.begin() + std::ptrdiff_t(At.Block), TBlock{0, 0, {Item}});
            FStarts.insert(FStarts.begin() + std::ptrdiff_t(At.Block), FStarts[At.Block]);
            moveStarts(At.Block + 1);
        }
        return;
    }
    block.Items.insert(block.Items.begin() + std::ptrdiff_t(At.Offset), Item);
    moveStarts(At.Block + 1);
    if (block.Items.size() > BlockSize) {
        // A full list splits in two halves.
        TBlock upper{0, 0, std::vector<TBookmark>(block.Items.begin() + BlockSize / 2, block.Items.end())};
        block.Items.resize(BlockSize / 2);
        const auto next = std::ptrdiff_t(At.Block) + 1;
        FStarts.insert(FStarts.begin() + next, FStarts[At.Block] + int(BlockSize / 2));
        FBlocks.insert(FBlocks.begin() + next, std::move(upper));
    }
}

void TBookmarkList::Erase(TPlace At)
{
    --FCount;
    FRead = {};
    for (std::size_t b = At.Block + 1; b < FStarts.size(); ++b)
        --FStarts[b];
    TBlock& block = FBlocks[At.Block];
    if (!block.IsRun()) {
        block.Items.erase(block.Items.begin() + std::ptrdiff_t(At.Offset));
    } else if (At.Offset == 0) {
        ++block.First;
        --block.Length;
    } else if (At.Offset + 1 < block.Length) {
        // The run splits around the item.
        const TBlock after{block.First + At.Offset + 1, block.Length - At.Offset - 1, {}};
        block.Length = At.Offset;
        const auto next = std::ptrdiff_t(At.Block) + 1;
        FBlocks.insert(FBlocks.begin() + next, after);
        FStarts.insert(FStarts.begin() + next, FStarts[At.Block] + int(At.Offset));
        ListShortRun(At.Block + 1);
    } else {
        --block.Length;
    }
    ListShortRun(At.Block);
    if (At.Block < FBlocks.size() && FBlocks[At.Block].Size() == 0) {
        FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(At.Block));
        FStarts.erase(FStarts.begin() + std::ptrdiff_t(At.Block));
    }
}

void TBookmarkList::ListShortRun(std::size_t Block)
{
    TBlock& run = FBlocks[Block];
    if (!run.IsRun() || run.Length >= MinRun)
        return;
    std::vector<TBookmark> items;
    items.reserve(run.Length);
    for (std::size_t k = 0; k < run.Length; ++k)
        items.push_back(run.At(k));
    if (TBlock* before = Block > 0 ? &FBlocks[Block - 1] : nullptr;
        before && !before->IsRun() && before->Items.size() + items.size() <= BlockSize) {
        before->Items.insert(before->Items.end(), items.begin(), items.end());
        FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(Block));
        FStarts.erase(FStarts.begin() + std::ptrdiff_t(Block));
        return;
    }
    run = TBlock{0, 0, std::move(items)};
}

void TBookmarkList::Renumber()
{
    std::erase_if(FBlocks, [](const TBlock& B) { return B.Size() == 0; });
    FStarts.resize(FBlocks.size());
    int start = 0;
    for (std::size_t b = 0; b < FBlocks.size(); ++b) {
        FStarts[b] = start;
        start += int(FBlocks[b].Size());
    }
    FRead = {};
}

bool TBookmarkList::CurrentRowSelected() const
{
    const TBookmark current = CheckedDataSet().Bookmark();
    int index;
    return !current.IsNull() && Find(current, index);
}

void TBookmarkList::SetSelected(TBookmark Item, bool Value)
{
    const TDataSet& ds = CheckedDataSet();
    const int record = ds.BookmarkIndex(Item);
    if (record < 0)
        throw EDatabaseError("Record not found: the bookmark refers to no record of this dataset");
    if (!Write(Item, Value, ds.ControlsDisabled()))
        return;
    Changed(&ds, record, [this, record] { FOwner.InvalidateRecord(record); });
}

bool TBookmarkList::Place(TBookmark Item, bool Selected)
{
    const TPlace at = Locate(Item);
    if ((at.Block < FBlocks.size() && FBlocks[at.Block].At(at.Offset) == Item) == Selected)
        return false;
    if (Selected)
        Insert(at, Item);
    else
        Erase(at);
    return true;
}

void TBookmarkList::Empty()
{
    FPending.clear();
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FCount = 0;
    Renumber();
}

void TBookmarkList::Clear()
{
    if (FCount == 0 && FPending.empty())
        return;
    Empty();
    Changed(FLink.DataSet(), -1, [this] { FOwner.InvalidateAll(); });
}

void TBookmarkList::Reset()
{
    const bool changed = FCount > 0 || FHeldBack;
    Empty();
    FHeldBack = false;
    if (!changed)
        return;
    FOwner.InvalidateAll();
    FOwner.SelectionChanged(-1);
}

void TBookmarkList::Delete()
{
    TDataSet& ds = CheckedDataSet();
    Settle();
    const int before = FCount;
    // Told once, after the controls are back (or held back while the caller
    // keeps them disabled), also when a deletion fails.
    const TFinally told([&] {
        if (FCount != before)
            Changed(&ds, -1, [] {});
    });
    if (ds.DeleteGeneration() != FGeneration)
        DropStale(ds); // deleted while the controls were disabled, so not yet refreshed
    TDisableControlsGuard disabled(ds);
    // A storage that deletes by bookmark needs no positions.
    if (ds.DeleteBookmarkRuns(Runs())) {
        Empty();
        FGeneration = ds.DeleteGeneration();
        return;
    }
    // A storage that takes the deletions back when one fails leaves every
    // record ticked as before; the bookmarks of records gone after all are
    // dropped again.
    const std::vector<TBlock> ticked = FBlocks;
    std::vector<int> records(static_cast<std::size_t>(FCount));
    records.resize(std::size_t(Records(records.data())));
    try {
        ds.DeleteAsOne([&] {
            ds.DeleteRecords(records);
            Empty();
        });
    } catch (...) {
        FBlocks = ticked;
        FCount = 0;
        for (const TBlock& block : FBlocks)
            FCount += int(block.Size());
        Renumber();
        DropStale(ds);
        throw;
    }
    FGeneration = ds.DeleteGeneration();
}

void TBookmarkList::Refresh()
{
    const TDataSet* ds = FLink.DataSet();
    if (!ds || !ds->Active() || ds->DeleteGeneration() == FGeneration)
        return;
    if (DropStale(*ds))
        Changed(ds, -1, [] {});
}

std::vector<TBookmarkRun> TBookmarkList::Runs() const
{
    Settle();
    std::vector<TBookmarkRun> runs;
    const auto add = [&](std::uint64_t First, std::uint64_t Length) {
        if (!runs.empty() && runs.back().First + runs.back().Length == First)
            runs.back().Length += Length;
        else
            runs.push_back({First, Length});
    };
    for (const TBlock& block : FBlocks)
        if (block.IsRun())
            add(block.First, block.Length);
        else
            for (const TBookmark b : block.Items)
                add(b.Raw(), 1);
    return runs;
}

void TBookmarkList::SelectRuns(std::span<const TBookmarkRun> Runs)
{
    const TDataSet& ds = CheckedDataSet();
    Empty();
    for (const TBookmarkRun& run : Runs) {
        if (run.Length < MinRun) {
            for (std::uint64_t k = 0; k < run.Length; ++k)
                Append(TBookmark(run.First + k));
            continue;
        }
        FStarts.push_back(FCount);
        FBlocks.push_back({run.First, std::size_t(run.Length), {}});
        FCount += int(run.Length);
    }
    FRead = {};
    FGeneration = ds.DeleteGeneration();
    Changed(&ds, -1, [this] { FOwner.InvalidateAll(); });
}

bool TBookmarkList::DropStale(const TDataSet& DataSet)
{
    Settle();
    FGeneration = DataSet.DeleteGeneration();
    const int before = FCount;
    // The bookmarks kept are added again, in order, which makes runs of them.
    const std::vector<TBlock> held = std::move(FBlocks);
    Empty();
    for (const TBlock& block : held)
        for (std::size_t k = 0; k < block.Size(); ++k)
            if (const TBookmark b = block.At(k); DataSet.BookmarkValid(b))
                Append(b);
    return FCount != before;
}

} // namespace Vcl
