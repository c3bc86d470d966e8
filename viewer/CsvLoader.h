// The rest of a CSV file read in the background while its first rows are
// shown: the records come to the dataset in batches, between the window's
// events, and the ticks, the cursor and the scroll stay.
#pragma once

#include "CsvFile.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Ticksheet {

class CheckGrid;

class CsvLoader : public QObject {
    Q_OBJECT

public:
    // Reads the records of Stream's file past those Start put in DataSet,
    // which Grid shows, on a thread of its own, from the grid's next paint
    // (or StartDelayMs). While every record read is
    // ticked (select-all, the header box), the records that come are
    // ticked too.
    CsvLoader(std::unique_ptr<TCsvStream> Stream, Vcl::TClientDataSet& DataSet, CheckGrid& Grid,
              QObject* Parent = nullptr);
    // Stops the reading and waits for its thread; the dataset is left as it is.
    ~CsvLoader() override;

    // Whether records are still to come.
    bool loading() const { return FLoading; }
    // Whether the load ended before the file's end: cancelled, or at a fault.
    bool partial() const { return FPartial; }
    // Stops the load at once; the records read so far stay, those of batches
    // read and not yet shown too.
    void cancel();
    // "1,234,567 of about 10,000,000 rows read" while loading; "Stopped after
    // 1,234,567 rows; the rest of the file is not shown" after Cancel (with
    // the fault after a fault); empty once the whole file is shown.
    QString progressText() const;
    // The fault in the file that ended the load; empty without one.
    QString fault() const { return FFault; }
    // How the file was read, of the records shown.
    const TCsvReport& report() const { return FReport; }
    // Whether the ticks are changing because records came ticked.
    bool ticking() const { return FTicking; }
    // Records are added only while Held answers false: other threads may be
    // reading the dataset. They are tried again every HeldRetryMs.
    void holdWhile(std::function<bool()> Held) { FHeld = std::move(Held); }
    static constexpr int StartDelayMs = 100;
    static constexpr int HeldRetryMs = 50;

Q_SIGNALS:
    // Records were added.
    void progressed();
    // The load ended: the whole file is shown, or it stopped.
    void finished();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Starts the reading thread.
    void begin();
    // The reading thread's loop.
    void run();
    // Adds the batches read, and ends the load once the thread has.
    void take();
    void add(TCsvBatch Batch);
    void end();

    std::unique_ptr<TCsvStream> FStream;
    Vcl::TClientDataSet& FDataSet;
    CheckGrid& FGrid;
    std::function<bool()> FHeld;
    TCsvReport FReport;
    bool FLoading = true, FPartial = false, FTicking = false;
    QString FFault;
    // Shared with the thread.
    std::mutex FLock;
    std::condition_variable FRoom; // the thread waits while batches wait to be added
    std::deque<TCsvBatch> FBatches;
    bool FStop = false, FEnded = false;
    std::string FThreadFault;
    std::thread FThread;
};

} // namespace Ticksheet
