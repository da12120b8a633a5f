#include "chunk_pipeline.h"

#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

namespace tarvik_convert {
namespace {

std::atomic<ThreadStarter> threadStarter{nullptr};

std::thread StartThread(std::function<void()> body) {
    if (const ThreadStarter starter = threadStarter.load()) return starter(std::move(body));
    return std::thread(std::move(body));
}

// Empties `chunk` but keeps its buffers: fresh megabyte-sized strings for
// every chunk cost the kernel a page fault per page.
void Recycle(Chunk &chunk) {
    chunk.input.clear();
    chunk.output.clear();
    chunk.outputAt = -1;
    chunk.report.clear();
    chunk.firstLine = 0;
    chunk.firstRow = 0;
    chunk.rows = 0;
    chunk.sequence = 0;
    chunk.endsInput = false;
    chunk.part.reset();
    chunk.error = nullptr;
    chunk.done = false;
}

}  // namespace

void SetThreadStarter(ThreadStarter starter) { threadStarter.store(starter); }

ChunkPipeline::ChunkPipeline(int threads, Process process, Deliver deliver, std::size_t chunkBytes,
                             Prepare prepare, Write write)
    : threads_(threads < 1 ? 1 : threads),
      chunkBytes_(chunkBytes),
      process_(std::move(process)),
      deliver_(std::move(deliver)),
      prepare_(std::move(prepare)),
      write_(std::move(write)) {
    // Every chunk made may come back at once; a writer thread that had to
    // grow this to give one back could only end the process.
    spare_.reserve(2 * static_cast<std::size_t>(threads_));
}

ChunkPipeline::~ChunkPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    ready_.notify_all();
    writable_.notify_all();
    for (std::thread &thread : pool_) thread.join();
    if (writer_.joinable()) writer_.join();
}

void ChunkPipeline::WriteLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        writable_.wait(lock, [this] { return stop_ || !toWrite_.empty(); });
        if (stop_) return;
        Chunk *chunk = toWrite_.front();
        toWrite_.pop_front();
        WriteAndReturn({&chunk, 1}, lock);
    }
}

void ChunkPipeline::WriteAndReturn(std::span<Chunk *const> chunks, std::unique_lock<std::mutex> &lock) {
    const bool skip = failed_ != nullptr;  // the output is not kept
    lock.unlock();
    std::exception_ptr error;
    for (Chunk *chunk : chunks) {
        try {
            if (write_ && !skip && !error) write_(*chunk);
        } catch (...) {
            error = std::current_exception();
        }
    }
    lock.lock();
    if (error && !failed_) failed_ = error;
    writing_ -= chunks.size();
    spare_.insert(spare_.end(), chunks.begin(), chunks.end());
    finished_.notify_all();
}

void ChunkPipeline::WriteDelivered(std::vector<Chunk *> &chunks, std::unique_lock<std::mutex> &lock) {
    writing_ += chunks.size();
    if (useWriter_) {
        toWrite_.insert(toWrite_.end(), chunks.begin(), chunks.end());
        writable_.notify_one();
        return;
    }
    WriteAndReturn(chunks, lock);
}

void ChunkPipeline::Work(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Chunk *chunk = queue_.front();
        queue_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            process_(*chunk, worker);
        } catch (...) {
            chunk->error = std::current_exception();
        }
        lock.lock();
        --busy_;
        chunk->done = true;
        DeliverReady(lock);
    }
}

void ChunkPipeline::DeliverReady(std::unique_lock<std::mutex> &lock) {
    // One thread delivers at a time; one that finds another at it leaves its
    // chunk to that one, which looks again before it stops. It takes every
    // chunk done in order, then hands them to be written after its turn.
    for (;;) {
        if (delivering_) return;
        std::vector<Chunk *> delivered;
        delivering_ = true;
        while (!failed_ && !inOrder_.empty() && inOrder_.front()->done) {
            Chunk *chunk = inOrder_.front();
            inOrder_.pop_front();
            lock.unlock();
            // The rows before a failing one count first: the check may find an
            // earlier fault among them.
            std::exception_ptr error = chunk->error;
            try {
                deliver_(*chunk);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) {
                failed_ = error;
                spare_.push_back(chunk);
            } else {
                delivered.push_back(chunk);
            }
        }
        delivering_ = false;
        if (delivered.empty()) break;
        WriteDelivered(delivered, lock);
    }
    finished_.notify_all();
}

void ChunkPipeline::PrepareUpTo(int worker) {
    for (; prepared_ <= worker; ++prepared_) {
        if (prepare_) prepare_(prepared_);
    }
}

void ChunkPipeline::ProcessHere(Chunk &chunk) {
    PrepareUpTo(0);
    try {
        process_(chunk, 0);
    } catch (...) {
        chunk.error = std::current_exception();
    }
}

void ChunkPipeline::ProcessQueuedHere() {
    std::deque<Chunk *> here;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        here.swap(queue_);
    }
    for (Chunk *chunk : here) {
        {
            // After a failure nothing more is kept: Finish rethrows it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_) return;
        }
        ProcessHere(*chunk);
        std::unique_lock<std::mutex> lock(mutex_);
        chunk->done = true;
        DeliverReady(lock);
    }
}

void ChunkPipeline::StartWorkers() {
    std::size_t waiting = 0, idle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = queue_.size();
        idle = pool_.size() - busy_;
    }
    // The first chunk waits for a second: a table of one chunk is done in
    // Finish, on this thread.
    if (pool_.empty() && waiting < 2) return;
    if (!refusal_.empty()) return;
    try {
        if (write_ && !writer_.joinable()) {
            writer_ = StartThread([this] { WriteLoop(); });
            std::lock_guard<std::mutex> lock(mutex_);
            useWriter_ = true;
        }
        while (waiting > idle && pool_.size() < static_cast<std::size_t>(threads_)) {
            const int worker = static_cast<int>(pool_.size());
            PrepareUpTo(worker);  // before its thread exists, so no lock is needed
            pool_.reserve(static_cast<std::size_t>(threads_));  // a refusal leaves pool_ whole
            pool_.push_back(StartThread([this, worker] { Work(worker); }));
            ++idle;
        }
    } catch (const std::system_error &refused) {
        // Without a writer the chunks are written where they are delivered.
        refusal_ = refused.code().message();
    }
}

void ChunkPipeline::Submit() {
    if (threads_ == 1) {
        ProcessHere(filling_);
        Hand(filling_);
        Recycle(filling_);
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Two chunks a thread keep every worker busy while one is written;
        // beyond that, write what is done, waiting for the oldest if need be.
        if (spare_.empty() && storage_.size() < 2 * static_cast<std::size_t>(threads_)) {
            storage_.push_back(std::make_unique<Chunk>());
            spare_.push_back(storage_.back().get());
        }
        finished_.wait(lock, [this] { return !spare_.empty() || failed_; });
        if (failed_) std::rethrow_exception(failed_);
        Chunk *chunk = spare_.back();
        spare_.pop_back();
        std::swap(*chunk, filling_);  // the spare's buffers are filled next
        Recycle(filling_);
        queue_.push_back(chunk);
        inOrder_.push_back(chunk);
    }
    StartWorkers();
    if (pool_.empty() && !refusal_.empty()) {
        ProcessQueuedHere();
        return;
    }
    ready_.notify_one();
}

void ChunkPipeline::Hand(Chunk &chunk) {
    // The rows before a failing one count first: the check may find an
    // earlier fault among them.
    deliver_(chunk);
    if (chunk.error) std::rethrow_exception(chunk.error);
    if (write_) write_(chunk);
}

void ChunkPipeline::Finish() {
    if (!filling_.input.empty()) Submit();
    if (threads_ == 1) return;
    // No thread started: the one chunk there may be is converted here.
    if (pool_.empty()) ProcessQueuedHere();
    std::unique_lock<std::mutex> lock(mutex_);
    // A chunk taken for delivery is out of inOrder_ before its error is known,
    // and a delivered one may still be being written.
    finished_.wait(lock, [this] {
        return (inOrder_.empty() || failed_) && !delivering_ && writing_ == 0;
    });
    if (failed_) std::rethrow_exception(failed_);
}

}  // namespace tarvik_convert
