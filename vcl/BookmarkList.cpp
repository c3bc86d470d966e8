#include "BookmarkList.h"

#include <algorithm>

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
    if (!FHeldBack)
        return;
    FHeldBack = false;
    FOwner.SelectionChanged(-1);
}

TBookmarkList::TPlace TBookmarkList::Locate(TBookmark Item) const
{
    // The dataset's bookmark order (CompareBookmarks) is that of their raw values.
    const auto less = [](TBookmark A, TBookmark B) { return A.Raw() < B.Raw(); };
    const auto block = std::partition_point(FBlocks.begin(), FBlocks.end(),
                                            [&](const std::vector<TBookmark>& B) { return less(B.back(), Item); });
    if (block == FBlocks.end())
        return {FBlocks.size(), 0};
    return {std::size_t(block - FBlocks.begin()),
            std::size_t(std::lower_bound(block->begin(), block->end(), Item, less) - block->begin())};
}

TBookmark TBookmarkList::ItemOfOtherBlock(int Index) const
{
    // The block that starts last at or before Index.
    const auto block = std::size_t(std::upper_bound(FStarts.begin(), FStarts.end(), Index) - FStarts.begin() - 1);
    FRead = {FBlocks[block].data(), FBlocks[block].size(), FStarts[block]};
    return FRead.Items[Index - FRead.Start];
}

int TBookmarkList::Records(int* Into) const
{
    const TDataSet* ds = FLink.DataSet();
    int* at = Into;
    for (const std::vector<TBookmark>& block : FBlocks) {
        if (ds)
            ds->BookmarkIndexes(block.data(), block.size(), at);
        else
            std::fill(at, at + block.size(), -1);
        at += block.size();
    }
    int* end = std::remove(Into, at, -1);
    // Bookmarks are in the dataset's order, which a model's moves may have
    // made other than the records'.
    if (!std::is_sorted(Into, end))
        std::sort(Into, end);
    return int(end - Into);
}

bool TBookmarkList::Find(TBookmark Item, int& Index) const
{
    if (PastTheEnd(Item)) {
        Index = FCount;
        return false;
    }
    const TPlace at = Locate(Item);
    Index = FStarts[at.Block] + int(at.Offset);
    return FBlocks[at.Block][at.Offset] == Item;
}

std::vector<TBookmark> TBookmarkList::NewBlock()
{
    std::vector<TBookmark> block;
    block.reserve(BlockSize);
    return block;
}

void TBookmarkList::StartBlock()
{
    FStarts.push_back(FCount);
    FBlocks.push_back(NewBlock());
}

void TBookmarkList::Insert(TPlace At, TBookmark Item)
{
    std::vector<TBookmark>& block = FBlocks[At.Block];
    block.insert(block.begin() + std::ptrdiff_t(At.Offset), Item);
    ++FCount;
    for (std::size_t b = At.Block + 1; b < FStarts.size(); ++b)
        ++FStarts[b];
    if (block.size() > BlockSize) {
        // A full block splits in two halves.
        std::vector<TBookmark> upper = NewBlock();
        upper.assign(block.begin() + BlockSize / 2, block.end());
        block.resize(BlockSize / 2);
        const auto next = std::ptrdiff_t(At.Block) + 1;
        FStarts.insert(FStarts.begin() + next, FStarts[At.Block] + int(BlockSize / 2));
        FBlocks.insert(FBlocks.begin() + next, std::move(upper));
    }
    FRead = {};
}

void TBookmarkList::Erase(TPlace At)
{
    std::vector<TBookmark>& block = FBlocks[At.Block];
    block.erase(block.begin() + std::ptrdiff_t(At.Offset));
    --FCount;
    for (std::size_t b = At.Block + 1; b < FStarts.size(); ++b)
        --FStarts[b];
    if (block.empty()) {
        FBlocks.erase(FBlocks.begin() + std::ptrdiff_t(At.Block));
        FStarts.erase(FStarts.begin() + std::ptrdiff_t(At.Block));
    }
    FRead = {};
}

void TBookmarkList::Renumber()
{
    std::erase_if(FBlocks, [](const std::vector<TBookmark>& B) { return B.empty(); });
    FStarts.resize(FBlocks.size());
    int start = 0;
    for (std::size_t b = 0; b < FBlocks.size(); ++b) {
        FStarts[b] = start;
        start += int(FBlocks[b].size());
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
    if (!Write(Item, Value))
        return;
    Changed(&ds, record, [this, record] { FOwner.InvalidateRecord(record); });
}

bool TBookmarkList::Place(TBookmark Item, bool Selected)
{
    const TPlace at = Locate(Item);
    if ((at.Block < FBlocks.size() && FBlocks[at.Block][at.Offset] == Item) == Selected)
        return false;
    if (Selected)
        Insert(at, Item);
    else
        Erase(at);
    return true;
}

void TBookmarkList::Empty()
{
    FBlocks.clear();
    FBlocks.shrink_to_fit();
    FCount = 0;
    Renumber();
}

void TBookmarkList::Clear()
{
    if (FCount == 0)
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
    // A storage that takes the deletions back when one fails leaves every
    // record ticked as before; the bookmarks of records gone after all are
    // dropped again.
    const std::vector<std::vector<TBookmark>> ticked = FBlocks;
    try {
        ds.DeleteAsOne([&] {
            while (FCount > 0) {
                ds.GotoBookmark(FBlocks.back().back());
                ds.Delete();
                Erase({FBlocks.size() - 1, FBlocks.back().size() - 1});
            }
        });
    } catch (...) {
        FBlocks = ticked;
        for (std::vector<TBookmark>& block : FBlocks)
            block.reserve(BlockSize); // appending to the last never moves it
        FCount = 0;
        for (const std::vector<TBookmark>& block : FBlocks)
            FCount += int(block.size());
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

bool TBookmarkList::DropStale(const TDataSet& DataSet)
{
    FGeneration = DataSet.DeleteGeneration();
    std::size_t dropped = 0;
    for (std::vector<TBookmark>& block : FBlocks)
        dropped += std::erase_if(block, [&DataSet](TBookmark b) { return !DataSet.BookmarkValid(b); });
    if (dropped == 0)
        return false;
    FCount -= int(dropped);
    Renumber();
    return true;
}

} // namespace Vcl
