/*
 * Declares one reader for each record type that record_write.cpp writes, plus TransferDirection
 * and ConflictDecisions. Each reader takes a JsonNode and returns a ReadResult holding that
 * record.
 */
#pragma once

// Reading the transfer records from a JSON tree by the shared rules of record_fields.hpp.

#include "transfers/record_json.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

ReadResult<TransferDirection> read_direction(const JsonNode& node);
ReadResult<SourceIdentity> read_source_identity(const JsonNode& node);
ReadResult<DownloadConflict> read_download_conflict(const JsonNode& node);
ReadResult<ConflictDecisions> read_conflict_decisions(const JsonNode& node);
ReadResult<Identity> read_identity(const JsonNode& node);
ReadResult<Guard> read_guard(const JsonNode& node);
ReadResult<TransferSpec> read_transfer_spec(const JsonNode& node);
ReadResult<TransferOptions> read_options(const JsonNode& node);
ReadResult<Presentation> read_presentation(const JsonNode& node);
ReadResult<UploadBaseline> read_upload_baseline(const JsonNode& node);
ReadResult<PathResult> read_path_result(const JsonNode& node);
ReadResult<Limits> read_limits(const JsonNode& node);
// A task's JSON, as task_text writes it, nests a spec, a presentation, a map of upload baselines
// and a list of path results.
ReadResult<Task> read_task(const JsonNode& node);

}  // namespace ombrel::transfers
