#include "chunk_pipeline.h"

#include <memory>
#include <utility>

namespace tarvik_convert {

ChunkPipeline::ChunkPipeline(int threads, Process process, Deliver deliver, std::size_t chunkBytes)
    : threads_(threads < 1 ? 1 : threads),
      chunkBytes_(chunkBytes),
      process_(std::move(process)),
      deliver_(std::move(deliver)) {
    if (threads_ == 1) return;
    // Two chunks a thread keep every worker busy while one is written.
    for (int i = 0; i < 2 * threads_; ++i) {
        storage_.push_back(std::make_unique<Chunk>());
        spare_.push_back(storage_.back().get());
    }
    for (int i = 0; i < threads_; ++i) pool_.emplace_back([this, i] { Work(i); });
}

ChunkPipeline::~ChunkPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    ready_.notify_all();
    for (std::thread &thread : pool_) thread.join();
}

void ChunkPipeline::Work(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Chunk *chunk = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            process_(*chunk, worker);
        } catch (...) {
            chunk->error = std::current_exception();
        }
        lock.lock();
        chunk->done = true;
        finished_.notify_all();
    }
}

void ChunkPipeline::Submit() {
    if (threads_ == 1) {
        try {
            process_(filling_, 0);
        } catch (...) {
            filling_.error = std::current_exception();
        }
        Hand(filling_);
        filling_ = Chunk{};
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Room for one more: write what is done, waiting for the oldest if need be.
        while (spare_.empty()) {
            lock.unlock();
            WriteDone(true);
            lock.lock();
        }
        Chunk *chunk = spare_.back();
        spare_.pop_back();
        *chunk = std::exchange(filling_, Chunk{});
        queue_.push_back(chunk);
        inOrder_.push_back(chunk);
    }
    ready_.notify_one();
    WriteDone(false);
}

void ChunkPipeline::WriteDone(bool wait) {
    for (;;) {
        Chunk *chunk = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (inOrder_.empty()) return;
            if (!inOrder_.front()->done) {
                if (!wait) return;
                finished_.wait(lock, [this] { return inOrder_.front()->done; });
            }
            chunk = inOrder_.front();
            inOrder_.pop_front();
        }
        Hand(*chunk);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(chunk);
        }
        wait = false;  // one written makes room
    }
}

void ChunkPipeline::Hand(Chunk &chunk) {
    // The rows before a failing one count first: the check may find an
    // earlier fault among them.
    deliver_(chunk);
    if (chunk.error) std::rethrow_exception(chunk.error);
}

void ChunkPipeline::Finish() {
    if (!filling_.input.empty()) Submit();
    if (threads_ == 1) return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (inOrder_.empty()) return;
        }
        WriteDone(true);
    }
}

}  // namespace tarvik_convert
