// Data rows converted on several threads, written in their order. The reading
// thread cuts the data section into chunks of whole records; workers convert
// them; finished chunks are delivered strictly in order, by the worker that
// finds the next one done (never the reading thread, which only reads), so
// the output and the first error reported are the same as one thread would
// give. Delivery must touch nothing the reading thread uses meanwhile.
//
// Delivery is one thread's at a time, so it only settles what order decides
// (where a chunk's output goes); the chunk's bytes are then written by a
// thread that only writes, while the workers go on converting: the kernel
// takes one file's writes one at a time, and workers that wrote would wait
// on one another there.
//
// A thread costs more to start than a small table takes to convert, so
// workers start only as chunks wait for them, up to the limit: a table of
// one chunk is converted on the reading thread and starts none.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvik_convert {

// Whatever a chunk's processing leaves for the in-order step.
struct ChunkPart {
    virtual ~ChunkPart() = default;
};

struct Chunk {
    std::string input;       // whole lines (whole records)
    int firstLine = 0;       // line number of the first of them
    long firstRow = 0;       // data rows of the table before them (see `rows`)
    // Its records, counted as it was read; -1: not counted (a block of
    // one-line records), so the worker counts them and learns firstRow from
    // the chunk before (RowChain).
    long rows = 0;
    long sequence = 0;  // of the table's chunks, from 0
    bool endsInput = false;  // the input ends with this chunk's last line
    std::string output;
    std::int64_t outputAt = -1;  // where `output` goes, claimed in order; -1: appended
    std::string report;  // the conversion's --report rows of these records
    // The check: what these rows showed, merged in order.
    std::unique_ptr<ChunkPart> part;
    std::exception_ptr error;
    bool done = false;
};

// Starts one of a pipeline's threads running `body`; throws std::system_error
// when the system refuses it. Tests put in one that refuses some; null puts
// std::thread back.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void SetThreadStarter(ThreadStarter starter);

// A pipeline whose threads cannot all start (a limit on processes, address
// space) goes on with those that did, or on the reading thread alone: the
// output is the same, only slower, and Refusal() says why.
class ChunkPipeline {
public:
    // `process` turns chunk.input into chunk.output (or throws); `worker`,
    // from 0 to threads - 1, tells it which thread's own state to use.
    using Process = std::function<void(Chunk &chunk, int worker)>;
    // Runs on one thread at a time for each chunk, in order, once it is done
    // (and before its error, if it failed, is rethrown).
    using Deliver = std::function<void(Chunk &chunk)>;
    // Runs on the reading thread before worker `worker` first processes a
    // chunk, to make that worker's own state: only workers that run need any.
    using Prepare = std::function<void(int worker)>;
    // Runs after a chunk's Deliver, on any thread, chunks in any order.
    using Write = std::function<void(Chunk &chunk)>;
    ChunkPipeline(int threads, Process process, Deliver deliver, std::size_t chunkBytes,
                  Prepare prepare = nullptr, Write write = nullptr);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline &) = delete;
    ChunkPipeline &operator=(const ChunkPipeline &) = delete;

    // The chunk to fill next.
    Chunk &Filling() { return filling_; }
    // Whether the chunk being filled is ready to go.
    bool Full() const { return filling_.input.size() >= chunkBytes_; }
    // Hands the filled chunk on, waiting for room; rethrows the error of the
    // first chunk in order that failed.
    void Submit();
    // Waits for every chunk to be delivered; rethrows the first error.
    void Finish();
    // Why a thread could not be started, if one could not; and how many of
    // the workers asked for did start.
    const std::string &Refusal() const { return refusal_; }
    int WorkersStarted() const { return static_cast<int>(pool_.size()); }
    int WorkersAsked() const { return threads_; }

private:
    void Work(int worker);
    void PrepareUpTo(int worker);
    void StartWorkers();  // as many as the waiting chunks need
    void ProcessHere(Chunk &chunk);
    void ProcessQueuedHere();  // no worker could start: the reading thread converts
    // Delivers the chunks done, in order, on whichever thread calls it
    // first: the reading thread only reads. `lock` holds mutex_.
    void DeliverReady(std::unique_lock<std::mutex> &lock);
    void Hand(Chunk &chunk);  // one thread: delivers here
    void WriteLoop();  // the writer thread
    // Writes `chunks`, delivered, here or by the writer; `lock` holds mutex_.
    void WriteDelivered(std::vector<Chunk *> &chunks, std::unique_lock<std::mutex> &lock);
    // Writes them with `lock` released, then gives their buffers back; the
    // first that fails fails the run, and none is written after a failure.
    void WriteAndReturn(std::span<Chunk *const> chunks, std::unique_lock<std::mutex> &lock);

    const int threads_;
    const std::size_t chunkBytes_;
    Process process_;
    Deliver deliver_;
    Prepare prepare_;
    Write write_;
    int prepared_ = 0;  // workers whose state is made
    Chunk filling_;
    std::mutex mutex_;
    std::condition_variable ready_, finished_;
    std::deque<Chunk *> queue_;    // submitted, not yet taken
    std::deque<Chunk *> inOrder_;  // submitted, not yet written
    std::vector<Chunk *> spare_;
    std::vector<std::unique_ptr<Chunk>> storage_;
    std::vector<std::thread> pool_;
    std::thread writer_;  // started with the first worker, when there is a Write
    bool useWriter_ = false;
    std::deque<Chunk *> toWrite_;  // delivered, for the writer
    std::condition_variable writable_;
    std::size_t busy_ = 0;  // workers processing a chunk
    std::size_t writing_ = 0;  // chunks delivered, not yet written
    bool stop_ = false;
    bool delivering_ = false;
    std::string refusal_;  // set once a thread could not start; no more are tried
    std::exception_ptr failed_;  // of the first chunk in order that failed
};

}  // namespace tarvik_convert
