#include "ui/pages/home/widgets/market_price_rules.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstddef>

// Every thread the process starts gets its own copy of each loaded library's
// thread-local storage, zeroed by the thread that starts it, page by fresh
// page: App keeps what it holds per thread small, and its larger per-thread
// tables on the heap, made at their first use.

namespace {

struct ThreadStorage {
    bool found = false;
    std::size_t bytes = 0;
};

// The thread-local storage of the loaded object whose code holds `code`.
ThreadStorage threadStorageOf(const void *code)
{
    Dl_info info{};
    if (!dladdr(code, &info))
        return {};
    struct Search {
        const void *base;
        ThreadStorage storage;
    } search{info.dli_fbase, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *object, std::size_t, void *data) {
            auto *search = static_cast<Search *>(data);
            if (reinterpret_cast<const void *>(object->dlpi_addr) != search->base)
                return 0;
            search->storage.found = true;
            for (int i = 0; i < object->dlpi_phnum; ++i)
                if (object->dlpi_phdr[i].p_type == PT_TLS)
                    search->storage.bytes = object->dlpi_phdr[i].p_memsz;
            return 1;
        },
        &search);
    return search.storage;
}

TEST(AppThreadStorageTest, AThreadStartsWithFewPagesOfApps)
{
    const ThreadStorage app = threadStorageOf(reinterpret_cast<const void *>(&MarketPriceRules::navList));
    ASSERT_TRUE(app.found);
    EXPECT_LE(app.bytes, std::size_t(16) * 4096);
}

} // namespace
