// libFuzzer entry point over the MCP request path (see McpRequestHarness.h). Run with
//   build-fuzz/tests/fuzz/fuzz_mcp_request -max_total_time=300 tests/fuzz/corpus-mcp
#include "McpRequestHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzz::runMcpRequestBytes(reinterpret_cast<const char*>(data), size);
    return 0;
}
