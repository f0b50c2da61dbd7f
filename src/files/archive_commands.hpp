#pragma once

// Packing and unpacking local archives with the system's archivers (tar, zip, unzip), as
// plain commands answering the archiver's output and as progress operations reporting on
// "fs-progress://<opId>" that fsop_cancel stops.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "files/archive_plan.hpp"

namespace ombrel::files {

// {stdout, stderr, exitCode, archiveKind}; a non-zero exit is a normal reply.
asio::awaitable<Result<Json>> local_extract(std::string archive_path, std::string dest_dir);
asio::awaitable<Result<Json>> local_compress(CompressRequest request);

// Null once the arguments are read; every outcome is in the last event.
asio::awaitable<Result<void>> local_extract_with_progress(AppHandle& app, std::string op_id,
                                                          std::string archive_path,
                                                          std::string dest_dir);
asio::awaitable<Result<void>> local_compress_with_progress(AppHandle& app, std::string op_id,
                                                           std::string src_path,
                                                           std::string archive_path,
                                                           std::string format);

// {tar, unzip, zip}: which archivers start and exit 0 on their version probe.
asio::awaitable<Result<Json>> local_archive_tool_status();

}  // namespace ombrel::files
