/*
 * Reads a CSV file's remaining batches on a worker thread and hands them to the GUI thread one at
 * a time. run pushes a batch under FLock, queues take, and waits on FRoom until take has emptied
 * FBatches or FStop is set. take swaps the batches out, wakes the reader and passes each to add,
 * which keeps ticks, current record, column and scroll. The thread starts in begin, at the grid's
 * first paint or the start timer, whichever comes first; end joins it and records whether the
 * whole file was read, while cancel and the destructor set FStop, wake the reader and join.
 */
#include "CsvLoader.h"

#include "CheckGrid.h"
#include "Ticksheet.h"

#include <QEvent>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>

namespace Ticksheet {

using namespace Vcl;

namespace {

QString Count(qint64 Rows)
{
    // The English locale groups digits with commas whatever the system locale: 1234567 gives
    // "1,234,567".
    return QLocale(QLocale::English).toString(Rows);
}

// The grid's vertical scroll bar, whose value is the first record shown.
QScrollBar* RowScrollBar(QWidget* Grid)
{
    for (QScrollBar* bar : Grid->findChildren<QScrollBar*>(Qt::FindDirectChildrenOnly))
        if (bar->orientation() == Qt::Vertical)
            return bar;
    return nullptr;
}

} // namespace

CsvLoader::CsvLoader(std::unique_ptr<TCsvStream> Stream, TClientDataSet& DataSet, CheckGrid& Grid, QObject* Parent)
    : QObject(Parent), FStream(std::move(Stream)), FDataSet(DataSet), FGrid(Grid)
{
    // The first rows are painted before the reading takes the cores, and a
    // grid not shown waits no longer than this.
    FGrid.ticksheet()->Widget()->installEventFilter(this);
    QTimer::singleShot(StartDelayMs, this, &CsvLoader::begin);
}

bool CsvLoader::eventFilter(QObject* Watched, QEvent* Event)
{
    // A zero timer defers begin until this paint is done; the event itself is passed on untouched.
    if (Event->type() == QEvent::Paint)
        QTimer::singleShot(0, this, &CsvLoader::begin);
    return QObject::eventFilter(Watched, Event);
}

void CsvLoader::begin()
{
    // Both the paint and the timer reach here, so the second call does nothing; after a cancel
    // FLoading is false and no thread starts.
    if (FThread.joinable() || !FLoading)
        return;
    FGrid.ticksheet()->Widget()->removeEventFilter(this);
    FThread = std::thread([this] { run(); });
}

CsvLoader::~CsvLoader()
{
    {
        // FStop is set under the lock so the reader's wait predicate cannot miss it.
        const std::lock_guard held(FLock);
        FStop = true;
    }
    FRoom.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void CsvLoader::run()
{
    std::string fault;
    try {
        // Polled by the stream while reading; answers false once a stop is asked.
        const TProgress going = [this](double) {
            const std::lock_guard held(FLock);
            return !FStop;
        };
        while (std::optional<TCsvBatch> batch = FStream->Next(going)) {
            std::unique_lock held(FLock);
            FBatches.push_back(std::move(*batch));
            // The queued call runs take on the thread this object lives on, not on the reader.
            QMetaObject::invokeMethod(this, &CsvLoader::take, Qt::QueuedConnection);
            // The next part is read once the window has taken this one.
            FRoom.wait(held, [this] { return FStop || FBatches.empty(); });
            if (FStop)
                break;
        }
    } catch (const ECancelled&) {
        // Stopped: what was read stays.
    } catch (const std::exception& e) {
        fault = e.what();
    }
    // The fault and the end are published under the lock, and a last take is queued so end runs on
    // the GUI thread.
    const std::lock_guard held(FLock);
    FThreadFault = fault;
    FEnded = true;
    QMetaObject::invokeMethod(this, &CsvLoader::take, Qt::QueuedConnection);
}

void CsvLoader::take()
{
    // Takes still queued after the load ended do nothing.
    if (!FLoading)
        return;
    // While Held answers true the batches stay queued and the reader stays blocked until a later
    // retry.
    if (FHeld && FHeld()) {
        QTimer::singleShot(HeldRetryMs, this, &CsvLoader::take);
        return;
    }
    std::deque<TCsvBatch> batches;
    bool ended;
    {
        const std::lock_guard held(FLock);
        // Only the swap is under the lock, so the reader can read the next batch while these are
        // added.
        batches.swap(FBatches);
        ended = FEnded;
    }
    FRoom.notify_all();
    for (TCsvBatch& batch : batches)
        add(std::move(batch));
    // ended is read in the same lock as the batches, so every batch pushed before the end is added
    // before end runs.
    if (ended)
        end();
    else if (!batches.empty())
        Q_EMIT progressed();
}

void CsvLoader::add(TCsvBatch Batch)
{
    FReport = Batch.Report;
    TTicksheet& grid = *FGrid.ticksheet();
    TBookmarkList& ticked = *grid.SelectedRows();
    const int before = FDataSet.RecordCount();
    if (!Batch.Whole) {
        // Requires a non-empty dataset, so an empty one never counts as all ticked.
        const bool all = before > 0 && ticked.Count() == before;
        TCsvStream::Add(FDataSet, std::move(Batch));
        const int added = FDataSet.RecordCount() - before;
        if (!all || added <= 0)
            return;
        std::vector<TBookmarkRun> runs = ticked.Runs();
        const std::uint64_t first = FDataSet.StorageBookmark(before).Raw();
        // New records adjoining the last run extend it: a run ending at 100 with first new
        // bookmark 100 grows by added.
        if (!runs.empty() && runs.back().First + runs.back().Length == first)
            runs.back().Length += std::uint64_t(added);
        else
            runs.push_back({first, std::uint64_t(added)});
        // FTicking marks tick changes made here; TFinally clears it even if SelectRuns throws.
        FTicking = true;
        const TFinally done([this] { FTicking = false; });
        ticked.SelectRuns(runs);
        return;
    }
    // New contents: the ticks, the cursor and the scroll go over to them by
    // the records' places.
    std::vector<std::pair<int, std::uint64_t>> places;
    for (const TBookmarkRun& r : ticked.Runs())
        places.emplace_back(FDataSet.BookmarkIndex(TBookmark(r.First)), r.Length);
    QScrollBar* bar = RowScrollBar(grid.Widget());
    const int current = FDataSet.RecNo(), top = bar ? bar->value() : 0, column = grid.Col();
    TCsvStream::Add(FDataSet, std::move(Batch));
    std::vector<TBookmarkRun> runs;
    for (const auto& [index, length] : places)
        if (index >= 0)
            runs.push_back({FDataSet.StorageBookmark(index).Raw(), length});
    if (!FDataSet.IsEmpty())
        FDataSet.MoveBy(current - FDataSet.RecNo());
    grid.SetCol(column);
    if (bar)
        bar->setValue(top);
    FTicking = true;
    const TFinally done([this] { FTicking = false; });
    if (!runs.empty())
        ticked.SelectRuns(runs);
}

void CsvLoader::end()
{
    if (FThread.joinable())
        FThread.join();
    FLoading = false;
    // Fewer bytes read than the file's size means the load stopped early.
    FPartial = FStream->BytesRead() < FStream->Size();
    FFault = QString::fromStdString(FThreadFault);
    FStream.reset();
    Q_EMIT finished();
}

void CsvLoader::cancel()
{
    if (!FLoading)
        return;
    // With no thread to set FEnded, it is set here so the take below ends the load.
    if (!FThread.joinable()) {
        // Stopped before it began.
        const std::lock_guard held(FLock);
        FEnded = true;
    }
    {
        const std::lock_guard held(FLock);
        FStop = true;
    }
    FRoom.notify_all();
    if (FThread.joinable())
        FThread.join();
    // The joined thread has set FEnded, so take adds the batches still waiting and ends the load,
    // unless Held defers it.
    take();
}

QString CsvLoader::progressText() const
{
    const qint64 rows = FDataSet.Active() ? FDataSet.RecordCount() : 0;
    if (FLoading)
        return Count(rows) + " of about " + Count(qint64(FStream->RecordsExpected())) + " rows read";
    if (!FPartial)
        return {};
    return "Stopped after " + Count(rows) + (rows == 1 ? " row" : " rows") + (FFault.isEmpty() ? "" : ": " + FFault) +
           "; the rest of the file is not shown";
}

} // namespace Ticksheet
