// The grid's selection list: bookmarks of selected records, ascending in
// the dataset's bookmark order, without duplicates.
#pragma once

#include "DB.h"

#include <vector>

// What the list needs of its grid: repaints, and news of changes.
class IBookmarkListOwner {
public:
    virtual void InvalidateCurrentRow() = 0;
    virtual void InvalidateAll() = 0;
    // After every change of the list's contents; OneRecord when it was the
    // current record's alone.
    virtual void SelectionChanged(bool OneRecord) = 0;

protected:
    ~IBookmarkListOwner() = default;
};

class TBookmarkList {
public:
    // The list holds bookmarks of the records of ALink's dataset.
    TBookmarkList(IBookmarkListOwner& AOwner, const TDataLink& ALink) : FOwner(AOwner), FLink(ALink) {}

    int Count() const { return int(FItems.size()); }
    TBookmark Items(int Index) const
    {
        if (unsigned(Index) >= FItems.size())
            IndexError(Index);
        return FItems[std::size_t(Index)];
    }
    // Whether Item is present, and in Index where it is or would be inserted.
    bool Find(TBookmark Item, int& Index) const;

    // Whether the current record is selected; writing inserts or removes
    // its bookmark and repaints the current row. Both raise on a closed
    // dataset; writing for a record without a bookmark is ignored.
    bool CurrentRowSelected() const;
    void SetCurrentRowSelected(bool Value);

    // Empties the list, repainting the grid when it was not empty.
    void Clear();
    // While the dataset's controls are disabled the list neither repaints
    // nor tells its owner; the owner calls this when they are enabled
    // again, and hears of the changes made meanwhile once, as a change of
    // more than one record.
    void ControlsEnabled();
    // Deletes every selected record from the dataset, last to first.
    void Delete();
    // Drops bookmarks of records the dataset no longer has.
    void Refresh();

private:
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
    template <class F> void Changed(const TDataSet* DataSet, bool OneRecord, F&& Repaint);

    IBookmarkListOwner& FOwner;
    const TDataLink& FLink;
    std::vector<TBookmark> FItems;
    std::uint64_t FGeneration = 0; // the dataset's delete generation when last refreshed
    bool FHeldBack = false;        // changed while the dataset's controls were disabled
};
