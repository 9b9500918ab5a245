// Runs the workers on their own threads with a dispatcher that hands every event to a separate
// "user-interface" thread and waits, as the windows do; run under ThreadSanitizer.
#include "EngineFixture.h"
#include "ProtectCoreManager.h"
#include "SharedState.h"
#include "UnprotectCoreManager.h"
#include "uEnumFolder.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

class TQueueDispatcher final : public TUiDispatcher {
public:
    TQueueDispatcher() : Ui([this] { Loop(); }) {}
    ~TQueueDispatcher() override {
        {
            std::lock_guard lock(Lock);
            Quit = true;
        }
        Wake.notify_all();
        Ui.join();
    }
    bool RunBlocking(const std::function<void()>& handler) override {
        std::promise<void> ran;
        auto done = ran.get_future();
        {
            std::lock_guard lock(Lock);
            Jobs.push_back([&] {
                handler();
                ran.set_value();
            });
            // Under the lock: once the job has run, the dispatcher may be gone.
            Wake.notify_all();
        }
        done.wait();
        return true;
    }
    // Runs fn on the user-interface thread and waits (the test's own reads of shared state).
    void OnUi(const std::function<void()>& fn) { (void)RunBlocking(fn); }

private:
    void Loop() {
        std::unique_lock lock(Lock);
        for (;;) {
            Wake.wait(lock, [&] { return Quit || !Jobs.empty(); });
            if (Jobs.empty()) return;
            auto job = std::move(Jobs.front());
            Jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Jobs;
    bool Quit = false;
    std::thread Ui;
};

using WorkerThreads = TEngineTest;

} // namespace

TEST_F(WorkerThreads, ListProtectAndUnlockOnTheirOwnThreads) {
    const fs::path folder = Work / "T";
    fs::create_directories(folder / "s");
    WriteFileBytes(folder / "s" / "big", std::vector<std::uint8_t>(3'000'000, 5));
    WriteFileText(folder / "small", "small");
    const TTree before = Snapshot(folder);
    TQueueDispatcher ui;

    TFolderTotals totals;
    TFileSystem list;
    {
        TEnumFolder lister(ui);
        lister.SetRoot(folder.string());
        lister.OnComplete = [&](const TFolderTotals& t, bool, const TFileSystem& l) {
            totals = t;
            list = l;
        };
        ASSERT_TRUE(lister.Start());
        lister.WaitFor();
    }
    ASSERT_EQ(list.size(), 3u);

    TWorkerContext context = Context("T", "{t}");
    context.UpdateSelectedRecord = true;
    std::vector<TWorkerStatus> codes;
    std::vector<std::int32_t> progress;
    {
        TProtectCoreManager worker(ui, ProtectRequest(folder, "{t}"), list, totals, context);
        worker.OnStatus = [&](TWorkerStatus c) { codes.push_back(c); };
        worker.OnProgress = [&](std::int32_t p) { progress.push_back(p); };
        ASSERT_TRUE(worker.Start());
        EXPECT_FALSE(worker.Start());
        worker.WaitFor();
        EXPECT_EQ(worker.Status, WorkerStatus::Protected);
    }
    EXPECT_EQ(codes, (std::vector<TWorkerStatus>{35, 36, 50, 52, 37}));
    ASSERT_EQ(progress.size(), 4u); // three chunks and the small file, in listing order
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    ui.OnUi([&] { EXPECT_EQ(Shared().SelectedRecord.StoragePath.Text(), (Store / "{t}").string()); });

    // The windows' way: started and released; the final event is the end.
    std::promise<TWorkerStatus> final;
    TCoreRequest request;
    request.FolderPath.Assign(Dest.string());
    request.StoragePath.Assign((Store / "{t}").string());
    auto worker = std::make_unique<TUnProtectCoreManager>(ui, request, context);
    worker->OnStatus = [&](TWorkerStatus c) {
        if (IsFinalStatus(TWorkerKind::Unprotect, c)) final.set_value(c);
    };
    ASSERT_TRUE(TEngineWorker::StartAndRelease(std::move(worker)));
    EXPECT_EQ(final.get_future().get(), WorkerStatus::Unlocked);
    EXPECT_EQ(Snapshot(Dest / "T"), before);
    ui.OnUi([&] { EXPECT_EQ(Shared().SelectedRecord, TIndexRecord{}); });
}
