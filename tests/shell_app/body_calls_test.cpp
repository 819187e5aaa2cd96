#include "shell/body_calls.hpp"

#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <string>

namespace tolvane::shell {
namespace {

TEST(ReadWholeStream, ReadsABodyOfManyChunksByteForByteAndNoneAsEmpty)
{
    std::string body;
    for (std::size_t i = 0; body.size() < (3U << 20) + 17; ++i)
        body.push_back(static_cast<char>((i * 7919) & 0xff));
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    const auto read = read_whole_stream(stream);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == body);

    const auto none = read_whole_stream(nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, "");
}

TEST(ReadWholeStream, AFailedReadGivesTheStreamsErrorText)
{
    // Reading a folder fails on its first read.
    GInputStream* stream = g_unix_input_stream_new(open("/", O_RDONLY | O_DIRECTORY), TRUE);
    const auto read = read_whole_stream(stream);
    g_object_unref(stream);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("Is a directory"), std::string::npos) << read.error();
}

} // namespace
} // namespace tolvane::shell
