#include "engine/DebugLog.h"
#include "engine/Limits.h"
#include "engine/Memory/Lz4.h"
#include "engine/PageList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>

namespace vt {

namespace {

std::string_view madviseErrorName(int error)
{
    switch (error) {
    case EPERM:
        return "PermissionDenied";
    case EIO:
        return "WouldExceedMaximumResidentSetSize";
    case ENOMEM:
        return "OutOfMemory";
    case EACCES:
        return "AccessDenied";
    case EINVAL:
        return "InvalidSyscall";
    case EAGAIN:
        return "SystemResources";
    case ENOSYS:
        return "MadviseUnavailable";
    default:
        return "Unexpected";
    }
}

void logScoped(std::string_view scope, std::string_view message, std::string_view errorName)
{
    const DebugSink sink = detail::debugSink.load(std::memory_order_relaxed);
    if (!sink)
        return;
    std::string line(scope);
    line += ": ";
    line += message;
    line += "error.";
    line += errorName;
    sink(line);
}

[[noreturn]] void stopProgram(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Whatever the allocator, page memory is aligned to the page alignment and its length is a
// multiple of it, so the whole block can be advised.
bool adviseUnused(std::uint8_t* memory, std::size_t length)
{
    // Linux has no "reusable" advice that keeps the contents until the system needs them; the
    // contents are held compressed, so the memory is given back at once and reads as zeros after.
    if (::madvise(memory, length, MADV_DONTNEED) == 0)
        return true;
    logScoped("terminal_mem", "madvise(FREE_REUSABLE) failed err=", madviseErrorName(errno));
    return false;
}

// Linux takes advised memory back into use on the first write to it: there is nothing to call.
void markInUse(std::uint8_t*, std::size_t) {}

std::uint8_t* allocateBlock(std::size_t length)
{
    const std::size_t rounded = (length + limits::pageAlignment - 1) / limits::pageAlignment * limits::pageAlignment;
    return static_cast<std::uint8_t*>(std::aligned_alloc(limits::pageAlignment, rounded));
}

void freeCompressedBytes(PageNode& node)
{
    std::free(node.compressedBytes);
    node.compressedBytes = nullptr;
    node.compressedLength = 0;
    node.compressed = false;
}

lz4::DecodeError decodeInto(const PageNode& node, std::uint8_t* memory)
{
    return lz4::decompress({node.compressedBytes, node.compressedLength}, {memory, node.page_.length()});
}

} // namespace

void releasePageMemory(PagePools& pools, PageNode& node)
{
    // A compressed page's memory is given back as it is: nothing reads it again.
    if (node.compressed) {
        markInUse(node.page_.memory(), node.page_.length());
        freeCompressedBytes(node);
    }
    if (node.standard)
        pools.releaseStandardMemory(node.page_.memory());
    else
        unmapPageMemory(node.page_.memory(), node.page_.length());
}

bool compressPage(PagePools& pools, PageNode& node)
{
    Page& page = node.page_;
    const std::size_t length = page.length();
    if (node.compressed || length < 33 || length > lz4::maxInputSize)
        return false;
    // The output must save at least 33 bytes; a standard page serves as scratch for every page
    // whose bound fits in it.
    const bool pooledScratch = length - 33 <= limits::standardPageBytes;
    std::uint8_t* scratch = nullptr;
    try {
        scratch = pooledScratch ? pools.takeStandardMemory() : allocateBlock(length);
    } catch (const std::bad_alloc&) {
    }
    if (!scratch)
        return false;
    const auto size = lz4::compress({page.memory(), length}, {scratch, length - 33});
    std::uint8_t* bytes = size ? static_cast<std::uint8_t*>(std::malloc(*size)) : nullptr;
    if (bytes)
        std::memcpy(bytes, scratch, *size);
    if (pooledScratch) {
        // Pool memory may hold old contents, but what a compression wrote is cleared here.
        if (size)
            std::memset(scratch, 0, *size);
        pools.releaseStandardMemory(scratch);
    } else {
        std::free(scratch);
    }
    if (!bytes)
        return false;
    if (!adviseUnused(page.memory(), length)) {
        std::free(bytes);
        return false;
    }
    node.compressed = true;
    node.compressedBytes = bytes;
    node.compressedLength = *size;
    return true;
}

Page& restorePage(PageNode& node)
{
    if (!node.compressed)
        return node.page_;
    markInUse(node.page_.memory(), node.page_.length());
    const auto error = decodeInto(node, node.page_.memory());
    if (error != lz4::DecodeError::none) {
        logScoped("page_list", "failed to restore compressed page err=", lz4::errorName(error));
        stopProgram("failed to restore compressed terminal page");
    }
    freeCompressedBytes(node);
    return node.page_;
}

PageView::PageView(const PageNode& node)
{
    if (!node.compressed) {
        page_ = &node.page_;
        return;
    }
    std::uint8_t* block = allocateBlock(node.page_.length());
    if (!block)
        throw std::bad_alloc();
    const auto error = decodeInto(node, block);
    if (error != lz4::DecodeError::none) {
        std::free(block);
        logScoped("page_list", "failed to clone compressed page err=", lz4::errorName(error));
        stopProgram("failed to clone compressed terminal page");
    }
    copy_ = node.page_.withMemory(block);
}

PageView::~PageView()
{
    if (!page_)
        std::free(copy_.memory());
}

} // namespace vt
