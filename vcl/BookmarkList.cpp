#include "BookmarkList.h"

#include <algorithm>

TBookmark TBookmarkList::Items(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + "): the selection holds " +
                         std::to_string(Count()) + " records");
    return FItems[std::size_t(Index)];
}

TDataSet& TBookmarkList::CheckedDataSet() const
{
    TDataSet* ds = FOwner.SelectionLink().DataSet();
    if (!ds || !ds->Active())
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
    return *ds;
}

bool TBookmarkList::Find(TBookmark Item, int& Index) const
{
    const TDataSet* ds = FOwner.SelectionLink().DataSet();
    // Records are mostly selected in order: past the last item needs one comparison.
    if (FItems.empty() || (ds && ds->CompareBookmarks(FItems.back(), Item) < 0)) {
        Index = Count();
        return false;
    }
    int lo = 0;
    int hi = Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = ds ? ds->CompareBookmarks(FItems[std::size_t(mid)], Item)
                         : (FItems[std::size_t(mid)].Raw() < Item.Raw() ? -1
                            : FItems[std::size_t(mid)] == Item          ? 0
                                                                        : 1);
        if (c == 0) {
            Index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    Index = lo;
    return false;
}

bool TBookmarkList::CurrentRowSelected() const
{
    const TBookmark current = CheckedDataSet().Bookmark();
    int index;
    return !current.IsNull() && Find(current, index);
}

void TBookmarkList::SetCurrentRowSelected(bool Value)
{
    const TBookmark current = CheckedDataSet().Bookmark();
    if (current.IsNull())
        return;
    int index;
    if (Find(current, index) == Value)
        return;
    if (Value) {
        // The list never holds more than the dataset's records: grow no further.
        if (FItems.size() == FItems.capacity())
            FItems.reserve(std::min(std::max<std::size_t>(16, 2 * FItems.capacity()),
                                    std::max(FItems.size() + 1, std::size_t(CheckedDataSet().RecordCount()))));
        if (index == Count())
            FItems.push_back(current);
        else
            FItems.insert(FItems.begin() + index, current);
    } else
        FItems.erase(FItems.begin() + index);
    FOwner.InvalidateCurrentRow();
}

void TBookmarkList::Clear()
{
    if (FItems.empty())
        return;
    FItems.clear();
    FItems.shrink_to_fit();
    FOwner.InvalidateAll();
}

void TBookmarkList::Delete()
{
    TDataSet& ds = CheckedDataSet();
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
    const TDataSet* ds = FOwner.SelectionLink().DataSet();
    if (!ds || !ds->Active() || ds->DeleteGeneration() == FGeneration)
        return;
    FGeneration = ds->DeleteGeneration();
    std::erase_if(FItems, [ds](TBookmark b) { return !ds->BookmarkValid(b); });
}
