// The grid's selection list: bookmarks of selected records, ascending in
// the dataset's bookmark order, without duplicates.
//
// The bookmarks are kept in blocks, each a run of consecutive raw values
// held as its first and its length, or a list of at most BlockSize, so that
// records selected together (select-all) take a few bytes, scattered ones
// one bookmark each, and adding or removing one in the middle moves at most
// a block's worth, however many are selected; walks in order find each
// item in the block of the last. Bookmarks selected out of order while
// the dataset's controls are disabled (select-all over a sorted view) are
// put in their places together, at the first read or other change.
#pragma once

#include "DB.h"

#include <vector>

namespace Vcl {

// What the list needs of its grid: repaints, and news of changes.
class IBookmarkListOwner {
public:
    // Repaints the row of the record at that position (from 0) where it is shown.
    virtual void InvalidateRecord(int Record) = 0;
    virtual void InvalidateAll() = 0;
    // After every change of the list's contents: Record is the position of
    // the one record whose tick changed, or -1 for a change of more.
    virtual void SelectionChanged(int Record) = 0;

protected:
    ~IBookmarkListOwner() = default;
};

class TBookmarkList {
public:
    // The list holds bookmarks of the records of ALink's dataset.
    TBookmarkList(IBookmarkListOwner& AOwner, const TDataLink& ALink) : FOwner(AOwner), FLink(ALink) {}

    int Count() const
    {
        Settle();
        return FCount;
    }
    TBookmark Items(int Index) const
    {
        // Out of bounds, or while bookmarks are pending, no block read last holds it.
        const std::size_t offset = std::size_t(Index) - std::size_t(FRead.Start);
        if (offset >= FRead.Size) [[unlikely]]
            return ItemOfOtherBlock(Index);
        return FRead.Items ? FRead.Items[offset] : TBookmark(FRead.First + offset);
    }
    // The positions (from 0) of the selected records into Into, which holds
    // Count() of them, ascending; returns how many there are, records the
    // dataset no longer has left out. Reads them a block at a time.
    int Records(int* Into) const;
    // Whether Item is present, and in Index where it is or would be inserted.
    bool Find(TBookmark Item, int& Index) const;

    // Whether the current record is selected; writing inserts or removes
    // its bookmark and repaints the current row. Both raise on a closed
    // dataset; writing for a record without a bookmark is ignored.
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool Value)
    {
        const TDataSet& ds = CheckedDataSet();
        const TBookmark current = ds.Bookmark();
        if (current.IsNull())
            return;
        if (!Write(current, Value, ds.ControlsDisabled()))
            return;
        const int record = ds.ActiveIndex();
        Changed(&ds, record, [this, record] { FOwner.InvalidateRecord(record); });
    }
    // Selects or unselects the bookmarked record without moving the cursor,
    // repainting its row where it is shown. Raises on a closed dataset and
    // for a bookmark of no record.
    void SetSelected(TBookmark Item, bool Value);

    // Selects every record shown in a list that is empty, taking the
    // bookmarks from the dataset in runs (TDataSet::ShownBookmarkRuns)
    // without moving the cursor; repaints and tells as a change of more
    // than one record. False, changing nothing, when the list is not
    // empty or the dataset gives no runs: the caller then walks the
    // records. Raises on a closed dataset.
    bool SelectShown();
    // Empties the list, repainting the grid when it was not empty.
    void Clear();
    // Empties the list as its dataset opens or closes. The owner hears of
    // it at once, together with any change held back: the dataset sends no
    // news of its controls while it is closed.
    void Reset();
    // While the dataset's controls are disabled the list neither repaints
    // nor tells its owner; the owner calls this when they are enabled
    // again, and hears of the changes made meanwhile once, as a change of
    // more than one record.
    void ControlsEnabled();
    // Deletes every selected record from the dataset at once, the cursor
    // left as deleting them from the last to the first would leave it; the
    // bookmarks of records already gone are dropped first.
    void Delete();
    // Drops bookmarks of records the dataset no longer has.
    void Refresh();
    // The bookmarks held, as runs of consecutive raw values, ascending.
    std::vector<TBookmarkRun> Runs() const;
    // Makes the bookmarks of Runs (ascending, of records of the dataset)
    // the list's contents, repainting the grid: a select-all of a storage
    // that gives its bookmarks so (TDataSet::ShownBookmarkRuns).
    void SelectRuns(std::span<const TBookmarkRun> Runs);

private:
    static constexpr std::size_t BlockSize = 4096;
    // The fewest consecutive bookmarks a run holds: shorter ones are listed.
    static constexpr std::size_t MinRun = 64;
    // A run of bookmarks (Length of them from the raw value First), or a
    // list of them (Length 0).
    struct TBlock {
        std::uint64_t First = 0;
        std::size_t Length = 0;
        std::vector<TBookmark> Items;

        bool IsRun() const { return Length != 0; }
        std::size_t Size() const { return IsRun() ? Length : Items.size(); }
        TBookmark At(std::size_t Offset) const { return IsRun() ? TBookmark(First + Offset) : Items[Offset]; }
        TBookmark Back() const { return At(Size() - 1); }
    };
    // Where a bookmark is, or would be inserted: Block is the block count past the last.
    struct TPlace {
        std::size_t Block;
        std::size_t Offset;
    };

    // Whether Item comes after every bookmark held: records are mostly
    // selected in order, and this needs one comparison.
    bool PastTheEnd(TBookmark Item) const { return FCount == 0 || FBlocks.back().Back().Raw() < Item.Raw(); }
    TPlace Locate(TBookmark Item) const;
    // Items beyond the block read last: puts pending bookmarks in their
    // places, and raises for an index out of bounds. Cold (once a block in
    // a walk), so that the compiler keeps a walk's own values in registers.
    [[gnu::cold]] TBookmark ItemOfOtherBlock(int Index) const;
    // Appends Item when it is the next of the last run: the usual case, in
    // a few instructions.
    bool ExtendRun(TBookmark Item)
    {
        if (FCount == 0)
            return false;
        TBlock& last = FBlocks.back();
        if (last.Length == 0 || Item.Raw() != last.First + last.Length)
            return false;
        ++last.Length;
        ++FCount;
        return true;
    }
    void Append(TBookmark Item)
    {
        if (!ExtendRun(Item))
            AppendToList(Item);
    }
    // Appends Length bookmarks of consecutive raw values from First, past
    // every one held.
    void AppendRun(std::uint64_t First, std::size_t Length);
    // Appends to the last list, and turns its last MinRun items into a run
    // when they are consecutive.
    void AppendToList(TBookmark Item);
    // Inserts or removes Item; false when it already was as Selected says.
    // Deferred (the dataset's controls disabled), an insertion out of
    // order waits with the pending ones.
    bool Write(TBookmark Item, bool Selected, bool Deferred)
    {
        if (!Selected) {
            Settle();
            return Place(Item, false);
        }
        if (ExtendRun(Item))
            return true;
        if (!PastTheEnd(Item)) {
            if (Deferred)
                return Defer(Item);
            Settle();
            return Place(Item, true);
        }
        AppendToList(Item); // records selected in order
        return true;
    }
    // Adds Item to the pending ones unless the blocks hold it.
    bool Defer(TBookmark Item);
    // Puts the pending bookmarks in their places. The list's contents are
    // the blocks' and the pending ones together, so a read may do this.
    void Settle() const
    {
        if (!FPending.empty())
            const_cast<TBookmarkList*>(this)->PlacePending(); // pending ones come only from changes
    }
    void PlacePending();
    // As Write, by a search for the place.
    bool Place(TBookmark Item, bool Selected);
    // Insert puts Item into a list, or onto the end of a run it continues;
    // Erase splits a run, and lists what is left of one too short.
    void Insert(TPlace At, TBookmark Item);
    void Erase(TPlace At);
    // A run of Block shorter than MinRun becomes a list, joined to the list
    // before it when that has room.
    void ListShortRun(std::size_t Block);
    // Recounts where the blocks start, dropping empty ones.
    void Renumber();
    // Drops bookmarks of records DataSet no longer has; true when any went.
    bool DropStale(const TDataSet& DataSet);
    // Empties the list without repainting or telling anyone.
    void Empty();

    TDataSet& CheckedDataSet() const
    {
        TDataSet* ds = FLink.DataSet();
        if (!ds || !ds->Active())
            ClosedError();
        return *ds;
    }
    [[noreturn]] static void ClosedError();
    [[noreturn]] void IndexError(int Index) const;
    // Repaints as Repaint does and tells the owner, or holds both back
    // while the dataset's controls are disabled.
    template <class F> void Changed(const TDataSet* DataSet, int Record, F&& Repaint)
    {
        if (DataSet && DataSet->ControlsDisabled()) {
            FHeldBack = true;
            return;
        }
        FHeldBack = false;
        Repaint();
        FOwner.SelectionChanged(Record);
    }

    IBookmarkListOwner& FOwner;
    const TDataLink& FLink;
    std::vector<TBlock> FBlocks;
    std::vector<int> FStarts; // the index of each block's first item
    int FCount = 0;
    // The block Items read last, as it was then: reads in order mostly
    // find their item there. Appends leave it valid (a list's items that
    // would move forget it); every other change, and a bookmark left
    // pending, forgets it.
    struct TReadBlock {
        const TBookmark* Items = nullptr; // null for a run
        std::uint64_t First = 0;          // a run's first
        std::size_t Size = 0;
        int Start = 0;
    };
    mutable TReadBlock FRead;
    // Selected while the controls were disabled, in the order they came,
    // each below the blocks' last and absent from them: while some are
    // pending, the blocks gain only bookmarks past their end.
    std::vector<TBookmark> FPending;
    std::uint64_t FGeneration = 0; // the dataset's delete generation when last refreshed
    bool FHeldBack = false;        // changed while the dataset's controls were disabled
};

} // namespace Vcl
