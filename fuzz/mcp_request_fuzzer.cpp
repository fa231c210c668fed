// libFuzzer entry point over the MCP request path (see McpRequestHarness.h).
#include "McpRequestHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qm::fuzz::runMcpRequestBytes(reinterpret_cast<const char*>(data), size);
    return 0;
}
