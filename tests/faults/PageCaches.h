// The page caches of the store's connections, emptied on demand so that the
// next reads of a change reach the file instead of pages SQLite kept from
// earlier ones. While it lives, every connection opened in the process is
// noted (with the thread that opened it) and forgotten as it closes; empty()
// hands each open connection to a file, opened on the calling thread, to
// sqlite3_db_release_memory(), which drops every page no statement holds.
// Only connections with a mutex of their own are touched: one opened for a
// single thread may be in use on another.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

class PageCaches {
public:
    PageCaches() { sqlite3_auto_extension(hook()); }
    ~PageCaches()
    {
        sqlite3_cancel_auto_extension(hook());
        std::lock_guard<std::mutex> lock(mutex());
        open().clear();
    }
    PageCaches(const PageCaches&) = delete;
    PageCaches& operator=(const PageCaches&) = delete;

    // Empties the caches of the connections to the file at path (as SQLite
    // names it: absolute) that this thread opened; the number emptied.
    int empty(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mutex());
        int emptied = 0;
        for (const Noted& n : open()) {
            if (n.thread != std::this_thread::get_id() || !sqlite3_db_mutex(n.db)) continue;
            const char* name = sqlite3_db_filename(n.db, "main");
            if (!name || path != name) continue;
            sqlite3_db_release_memory(n.db);
            ++emptied;
        }
        return emptied;
    }

private:
    struct Noted {
        sqlite3* db;
        std::thread::id thread;
    };
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Noted>& open()
    {
        static std::vector<Noted> v;
        return v;
    }
    static void forget(void* db)
    {
        std::lock_guard<std::mutex> lock(mutex());
        auto& v = open();
        v.erase(std::remove_if(v.begin(), v.end(), [db](const Noted& n) { return n.db == db; }), v.end());
    }
    static void nothing(sqlite3_context*, int, sqlite3_value**) {}
    // A function of the connection's own whose destructor runs as the
    // connection closes: the connection is forgotten then.
    static int note(sqlite3* db, char**, const sqlite3_api_routines*)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            open().push_back(Noted{ db, std::this_thread::get_id() });
        }
        // On failure SQLite calls forget() itself.
        sqlite3_create_function_v2(db, "qm_page_caches_noted", 0, SQLITE_UTF8, db, &nothing, nullptr, nullptr, &forget);
        return SQLITE_OK;
    }
    static void (*hook())() { return reinterpret_cast<void (*)()>(&note); }
};

} // namespace qm::test
