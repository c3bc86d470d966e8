#include "BookmarkList.h"

#include <algorithm>

void TBookmarkList::IndexError(int Index) const
{
    throw EListError("List index out of bounds (" + std::to_string(Index) + "): the selection holds " +
                     std::to_string(Count()) + " records");
}

void TBookmarkList::ClosedError()
{
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

template <class F> void TBookmarkList::Changed(const TDataSet* DataSet, bool OneRecord, F&& Repaint)
{
    if (DataSet && DataSet->ControlsDisabled()) {
        FHeldBack = true;
        return;
    }
    FHeldBack = false;
    Repaint();
    FOwner.SelectionChanged(OneRecord);
}

void TBookmarkList::ControlsEnabled()
{
    if (!FHeldBack)
        return;
    FHeldBack = false;
    FOwner.SelectionChanged(false);
}

bool TBookmarkList::Find(TBookmark Item, int& Index) const
{
    // The dataset's bookmark order (CompareBookmarks) is that of their raw values.
    const auto less = [](TBookmark A, TBookmark B) { return A.Raw() < B.Raw(); };
    // Records are mostly selected in order: past the last item needs one comparison.
    if (FItems.empty() || less(FItems.back(), Item)) {
        Index = Count();
        return false;
    }
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), Item, less);
    Index = int(it - FItems.begin());
    return it != FItems.end() && !less(Item, *it);
}

bool TBookmarkList::CurrentRowSelected() const
{
    const TBookmark current = CheckedDataSet().Bookmark();
    int index;
    return !current.IsNull() && Find(current, index);
}

void TBookmarkList::SetCurrentRowSelected(bool Value)
{
    const TDataSet& ds = CheckedDataSet();
    const TBookmark current = ds.Bookmark();
    if (current.IsNull())
        return;
    int index;
    if (Value && (FItems.empty() || FItems.back().Raw() < current.Raw()))
        FItems.push_back(current); // the usual case: records selected in order
    else if (Find(current, index) == Value)
        return;
    else if (Value)
        FItems.insert(FItems.begin() + index, current);
    else
        FItems.erase(FItems.begin() + index);
    Changed(&ds, true, [this] { FOwner.InvalidateCurrentRow(); });
}

void TBookmarkList::Clear()
{
    if (FItems.empty())
        return;
    FItems.clear();
    FItems.shrink_to_fit();
    Changed(FLink.DataSet(), false, [this] { FOwner.InvalidateAll(); });
}

void TBookmarkList::Delete()
{
    TDataSet& ds = CheckedDataSet();
    const std::size_t before = FItems.size();
    // Told once, after the controls are back, also when a deletion fails.
    const TFinally told([&] {
        if (FItems.size() != before)
            FOwner.SelectionChanged(false);
    });
    TDisableControlsGuard disabled(ds);
    while (!FItems.empty()) {
        ds.GotoBookmark(FItems.back());
        ds.Delete();
        FItems.pop_back();
    }
    FGeneration = ds.DeleteGeneration();
}

void TBookmarkList::Refresh()
{
    const TDataSet* ds = FLink.DataSet();
    if (!ds || !ds->Active() || ds->DeleteGeneration() == FGeneration)
        return;
    FGeneration = ds->DeleteGeneration();
    if (std::erase_if(FItems, [ds](TBookmark b) { return !ds->BookmarkValid(b); }) > 0)
        Changed(ds, false, [] {});
}
