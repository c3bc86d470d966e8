/*
 * start() runs a work function on several pool threads that share one TTask. A 20 ms timer polls
 * the task on the window's thread: after QuietMs it shows the bar and Cancel, and once Running
 * reaches zero it calls Finish or Failed and emits ended. The grid is read-only while any task's
 * threads run. stop() and cancel() drop a task at once but keep it in FStopped, and release()
 * restores ReadOnly only after those threads have left too. An application-wide event filter turns
 * Escape into cancel. inChunks() builds on start(), handing out fixed-size chunks of records from
 * a shared counter.
 */
#include "LongWork.h"

#include "DBGrids.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace Ticksheet {

namespace {

std::int64_t NowMs()
{
    // A steady clock does not jump when the wall clock is set, so elapsed times stay right.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LongWork::LongWork(QMainWindow* Window, Vcl::TCustomDBGrid* Grid)
    : QObject(Window), FWindow(Window), FGrid(Grid), FBar(new QProgressBar), FCancel(new QPushButton("Cancel")),
      FPoll(new QTimer(this))
{
    // A core is left to the window's thread, which goes on painting.
    FPool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    FBar->setMaximumWidth(200);
    // The bar counts in thousandths, so a progress of 0.4567 shows as 456.
    FBar->setRange(0, 1000);
    FBar->setAccessibleName("Progress");
    FBar->hide();
    FCancel->setAccessibleDescription("Escape");
    // Without focus, clicking Cancel leaves the keyboard where it was.
    FCancel->setFocusPolicy(Qt::NoFocus);
    FCancel->hide();
    Window->statusBar()->addPermanentWidget(FBar);
    Window->statusBar()->addPermanentWidget(FCancel);
    connect(FCancel, &QPushButton::clicked, this, &LongWork::cancel);
    // Often enough that the result shows at once and the bar moves smoothly.
    FPoll->setInterval(20);
    connect(FPoll, &QTimer::timeout, this, &LongWork::poll);
}

LongWork::~LongWork()
{
    // Threads that check Cancel stop. waitForDone also waits for threads of stopped tasks, which
    // still hold their TTask.
    if (FTask)
        FTask->Cancel = true;
    FPool.waitForDone();
}

void LongWork::start(const QString& What, std::int64_t Total, int Threads, std::function<void(TTask&)> Work,
                     std::function<void()> Finish, std::function<void(std::exception_ptr)> Failed)
{
    // stop() moves a running task to FStopped without waiting for its threads.
    stop();
    auto task = std::make_shared<TTask>();
    task->Total = Total;
    // Running counts the threads not yet done; each thread decrements it as its last step.
    task->Running = Threads;
    FTask = task;
    FWhat = What;
    FFinish = std::move(Finish);
    FFailed = std::move(Failed);
    FStarted = NowMs();
    // The threads read the table: no edit changes it meanwhile.
    if (!std::exchange(FGuarding, true)) {
        FWasReadOnly = FGrid->ReadOnly();
        FGrid->SetReadOnly(true);
    }
    // One copy of Work is shared by every thread.
    auto work = std::make_shared<std::function<void(TTask&)>>(std::move(Work));
    for (int t = 0; t < Threads; ++t)
        FPool.start([task, work] {
            try {
                (*work)(*task);
            } catch (...) {
                // The lock lets only the first thread's exception be kept. Setting Cancel stops
                // the other threads.
                const std::lock_guard held(task->Lock);
                if (!task->Fault)
                    task->Fault = std::current_exception();
                task->Cancel = true;
            }
            // Decremented after any Fault is stored, so poll sees the Fault once Running reads
            // zero.
            --task->Running;
        });
    qApp->installEventFilter(this);
    FPoll->start();
}

void LongWork::inChunks(const QString& What, int Count, std::function<void(int First, int Last)> Answer,
                        std::function<void()> Then, std::function<void()> Finish,
                        std::function<void(std::exception_ptr)> Failed)
{
    // Rounds up: 200000 records with 65536-record chunks give 4 chunks, the last one of 3392
    // records.
    const int chunks = (Count + FilterChunk - 1) / FilterChunk;
    // At least one thread even for 0 records, whose loop does nothing before it calls Then; at
    // most the pool's limit.
    const int threads = std::clamp(chunks, 1, FPool.maxThreadCount());
    auto next = std::make_shared<std::atomic<int>>(0);
    // Counts the threads that have not yet left the loop.
    auto left = std::make_shared<std::atomic<int>>(threads);
    start(
        What, Count, threads,
        [=, Answer = std::move(Answer), Then = std::move(Then)](TTask& Task) {
            // The shared counter hands out each chunk index to exactly one thread.
            for (int c; !Task.Cancel && (c = (*next)++) < chunks;) {
                const int first = c * FilterChunk, last = std::min(Count, first + FilterChunk);
                Answer(first, last);
                Task.Done += last - first;
            }
            // Every chunk is answered once every thread has left the loop.
            if (--*left == 0 && !Task.Cancel)
                Then();
        },
        std::move(Finish), std::move(Failed));
}

void LongWork::cancel()
{
    if (!FTask)
        return;
    const QString what = FWhat;
    stop();
    // For example "Filtering cancelled; the table is as it was", shown for 5 seconds.
    FWindow->statusBar()->showMessage(what + " cancelled; the table is as it was", 5000);
}

void LongWork::stop()
{
    if (!FTask)
        return;
    FTask->Cancel = true;
    // Kept so that release() waits for its threads before giving the grid back its ReadOnly.
    FStopped.push_back(FTask);
    drop();
    // Emitted at once, though the task's threads may still be running.
    emit ended();
}

void LongWork::settle()
{
    stop();
    FPool.waitForDone();
    // After waitForDone every stopped task has Running at 0, so release() clears them and restores
    // ReadOnly.
    release();
}

double LongWork::progress() const
{
    // -1 also when Total is 0, since the whole is not known.
    if (!FTask || FTask->Total <= 0)
        return -1;
    return double(FTask->Done) / double(FTask->Total);
}

void LongWork::poll()
{
    // Only stopped tasks remain; release() stops the timer once their threads are done.
    if (!FTask) {
        release();
        return;
    }
    if (FTask->Running > 0) {
        // A task that ends within QuietMs never shows the bar.
        if (NowMs() - FStarted < QuietMs)
            return;
        if (FTask->Total > 0) {
            FBar->setRange(0, 1000);
            FBar->setValue(int(progress() * 1000));
        } else {
            FBar->setRange(0, 0); // a busy bar: the whole is not known
        }
        FBar->setFormat(FWhat + " %p%");
        FBar->setTextVisible(FTask->Total > 0);
        FBar->setToolTip(FWhat);
        FBar->show();
        FCancel->show();
        return;
    }
    // The threads are done.
    const std::shared_ptr<TTask> task = FTask;
    // Moved out because drop() empties the members. They are called after release(), so the grid
    // may already have its ReadOnly back.
    const auto finish = std::move(FFinish);
    const auto failed = std::move(FFailed);
    drop();
    release();
    if (task->Fault)
        failed(task->Fault);
    else if (!task->Cancel)
        finish();
    emit ended();
}

void LongWork::drop()
{
    qApp->removeEventFilter(this);
    FTask.reset();
    FFinish = {};
    FFailed = {};
    FBar->hide();
    FCancel->hide();
}

void LongWork::release()
{
    // Stopped tasks whose threads have all returned are forgotten.
    std::erase_if(FStopped, [](const std::shared_ptr<TTask>& T) { return T->Running == 0; });
    if (FTask || !FStopped.empty())
        return; // the poll comes back
    FPoll->stop();
    // Restores ReadOnly only when a task had saved it.
    if (std::exchange(FGuarding, false))
        FGrid->SetReadOnly(FWasReadOnly);
}

bool LongWork::eventFilter(QObject* Watched, QEvent* Event)
{
    // Escape in the window cancels the task once its progress shows, before
    // the widget with the focus takes it for its own.
    if (FTask && FBar->isVisible() &&
        (Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && Watched->isWidgetType() &&
        static_cast<QWidget*>(Watched)->window() == FWindow) {
        // Accepting ShortcutOverride makes Escape arrive as a key press rather than a shortcut.
        // Only that KeyPress cancels, so cancel() runs once.
        if (Event->type() == QEvent::KeyPress)
            cancel();
        Event->accept();
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

} // namespace Ticksheet
