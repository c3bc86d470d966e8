// Long work of the viewer's (filtering, sorting, exporting a big table)
// done on other threads, so that the window stays responsive: its
// progress shows in the status bar with a Cancel button once it has taken
// half a second, and Escape cancels it too.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QMainWindow;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Vcl {
class TCustomDBGrid;
} // namespace Vcl

namespace Ticksheet {

class LongWork : public QObject {
    Q_OBJECT

public:
    // What a task's threads share with the window's.
    struct TTask {
        std::atomic<bool> Cancel{false};
        std::atomic<std::int64_t> Done{0}; // of Total
        std::int64_t Total = 0;            // 0: not known
        std::atomic<int> Running{0};       // threads still at it
        std::mutex Lock;
        std::exception_ptr Fault; // the first thread's that threw
    };
    // Work on the table Grid shows and which it keeps from being edited
    // meanwhile; its progress in Window's status bar.
    LongWork(QMainWindow* Window, Vcl::TCustomDBGrid* Grid);
    // Cancels the task running and waits for its threads.
    ~LongWork() override;

    // The work of a table of this many storage records or more is done on
    // other threads; of a smaller one on the window's at once.
    static constexpr int InBackground = 100'000;
    // The records a filter pass answers for at a time on one thread.
    static constexpr int FilterChunk = 1 << 16;
    // How long a task goes without showing its progress.
    static constexpr int QuietMs = 500;

    // Runs Work on Threads threads at once, each given the task, then, unless
    // cancelled, Finish on the window's thread; Failed gets what a thread
    // threw. What runs is cancelled first, quietly.
    void start(const QString& What, std::int64_t Total, int Threads, std::function<void(TTask&)> Work,
               std::function<void()> Finish, std::function<void(std::exception_ptr)> Failed);
    // Answers Count records, Answer(First, Last) at a time, in chunks on
    // the machine's cores, then runs Then on the last thread done, as
    // start does.
    void inChunks(const QString& What, int Count, std::function<void(int First, int Last)> Answer,
                  std::function<void()> Then, std::function<void()> Finish,
                  std::function<void(std::exception_ptr)> Failed);
    bool running() const { return bool(FTask); }
    // What the task running does ("Filtering"), empty when none runs.
    QString what() const { return FTask ? FWhat : QString(); }
    // Cancels the task running, and the status bar says so. Its threads
    // stop soon (a sort at its end), and until they have the grid stays
    // read-only.
    void cancel();
    // Cancels the task running quietly, as a new one does.
    void stop();
    // Cancels the task running quietly and waits for every thread, before
    // the table changes.
    void settle();
    // The part of the task running that is done, from 0 to 1; -1 when not known.
    double progress() const;
    // The progress bar and its Cancel button, shown while a task takes long.
    QProgressBar* bar() const { return FBar; }
    QPushButton* cancelButton() const { return FCancel; }

signals:
    // A task ended: done (its Finish run), failed or cancelled.
    void ended();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Looks at the task running: shows its progress, and ends it once its
    // threads are done.
    void poll();
    // Drops the task running and hides the progress.
    void drop();
    // Gives the grid back its ReadOnly once no thread reads the table.
    void release();

    QMainWindow* FWindow;
    Vcl::TCustomDBGrid* FGrid;
    QProgressBar* FBar;
    QPushButton* FCancel;
    QTimer* FPoll;
    QThreadPool FPool;
    std::shared_ptr<TTask> FTask;                 // the task running
    std::vector<std::shared_ptr<TTask>> FStopped; // tasks dropped whose threads may still run
    QString FWhat;
    std::function<void()> FFinish;
    std::function<void(std::exception_ptr)> FFailed;
    std::int64_t FStarted = 0; // when it started, in ms of a steady clock
    bool FGuarding = false;    // the grid is read-only while threads read the table
    bool FWasReadOnly = false; // its ReadOnly before
};

} // namespace Ticksheet
