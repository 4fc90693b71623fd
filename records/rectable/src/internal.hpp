// Shared pieces of the stream slots and the direct-access cache.
#pragma once
#include <cstdint>
#include <string>

#include "vorn/abi.h"
#include "vorn/rectable.h"

namespace rectable {

// The context's texts, bounded by their cells (a caller may leave no NUL).
std::string prefix_of(const RECTABLE_CTX* ctx);
std::string suffix_of(const RECTABLE_CTX* ctx);

// "%s%s%03d%s%s": directory, prefix, table mod 1000, size characters, suffix.
std::string file_name(const RECTABLE_CTX* ctx, int table, int size);

// The system's error text, cut at 49 characters and at the first line end.
std::string error_text(int err);

// Sends a text to the context's notification function.
void notify(RECTABLE_CTX* ctx, int table, const std::string& text);
std::string format(const char* fmt, ...) VR_PRINTF(1, 2);
// "%s(%d,%u,\"%s\",\"%s\"):falha %s".
void fail(RECTABLE_CTX* ctx, const char* op, int table, int record, const std::string& detail);
// The result message of a read or write, by the detail level.
void result(RECTABLE_CTX* ctx, const char* op, int table, int code);

// Commits a written descriptor: 0 or the negative error.
int commit(int fd);

// RECTABLE.CFG, once per context.
void ensure_settings(RECTABLE_CTX* ctx);

// Stream slots.
void close_slot(RECTABLE_CTX* ctx, int index);
void close_all_slots(RECTABLE_CTX* ctx);
void close_slot_of(RECTABLE_CTX* ctx, int table, int size);

// Direct-access cache. A null handle means the stream slots serve the table.
struct DirectTable;
DirectTable* activate(RECTABLE_CTX* ctx, int table, int size, int maximum);
// The direct record already made for a table, or null.
DirectTable* direct_of(RECTABLE_CTX* ctx, int table);
int direct_read(RECTABLE_CTX* ctx, DirectTable* d, int record, void* buffer, int size);
int direct_write(RECTABLE_CTX* ctx, DirectTable* d, int record, const void* buffer, int size);
void direct_close(RECTABLE_CTX* ctx, DirectTable* d);
// Tables whose descriptor is open.
int direct_open_count(const RECTABLE_CTX* ctx);
// Makes the cache (when missing) and sets its limit in bytes.
bool set_limit(RECTABLE_CTX* ctx, uint64_t bytes);
void release_cache(RECTABLE_CTX* ctx);
std::string report(RECTABLE_CTX* ctx, int type);

}  // namespace rectable
