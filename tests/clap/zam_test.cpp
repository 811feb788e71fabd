/*
 * Loads each installed zam-plugins CLAP library through retained_entry and checks that its factory
 * exposes exactly one descriptor whose id starts with "com.zamaudio.". It then describes that
 * plugin, prints a summary line, and instantiates and destroys one instance. The shared
 * ClapRequests use count falling back to 1 after reset shows the instance released its reference
 * when it was destroyed. A second retained_entry on the same path must return the same pointer.
 * When test::zam_clap_files finds nothing, the test is skipped rather than failed.
 */
#include <gtest/gtest.h>

#include "fixture_support.h"
#include "orvella/clap_host/describe.h"
#include "orvella/clap_host/host.h"
#include "orvella/plugin_host/clap/retained_entry.h"

namespace orvella {
namespace {

using namespace clap;

// The Debian zam-plugins package: 17 CLAP effects, one plugin per library.
TEST(ZamPlugins, LoadDescribeAndInstantiateThroughOurAbi) {
    const auto files = test::zam_clap_files();
    if (files.empty()) GTEST_SKIP() << "zam-plugins is not installed; real CLAP plugins were not tried";
    // The count is fixed, so a package with more or fewer libraries fails here instead of silently
    // testing a different set.
    ASSERT_EQ(files.size(), 17u);
    for (const auto& path : files) {
        SCOPED_TRACE(path);
        auto entry = retained_entry(path);
        ASSERT_TRUE(entry) << entry.error();
        auto factory = plugin_factory(*entry.value());
        ASSERT_TRUE(factory) << factory.error();
        ASSERT_EQ(factory.value()->get_plugin_count(factory.value()), 1u);
        const clap_plugin_descriptor* descriptor = factory.value()->get_plugin_descriptor(factory.value(), 0);
        ASSERT_NE(descriptor, nullptr);
        const std::string id = descriptor->id;
        // rfind with start position 0 can only match at index 0, so this is a prefix test: it
        // returns 0 when id begins with the prefix and npos otherwise.
        EXPECT_EQ(id.rfind("com.zamaudio.", 0), 0u) << id;

        auto info = describe(entry.value(), id, path);
        ASSERT_TRUE(info) << info.error();
        EXPECT_FALSE(info.value().name.empty());
        EXPECT_EQ(info.value().vendor.empty(), false);
        EXPECT_FALSE(info.value().is_instrument);
        EXPECT_GE(info.value().main_output_channels, 1u);
        for (const auto& param : info.value().params) EXPECT_FALSE(param.name.empty()) << param.key;
        std::printf("%s: %s by %s, %u in / %u out, %zu parameters, latency %u\n", id.c_str(),
                    info.value().name.c_str(), info.value().vendor.c_str(), info.value().main_input_channels,
                    info.value().main_output_channels, info.value().params.size(), info.value().latency);

        auto requests = std::make_shared<ClapRequests>();
        auto instance = instantiate(entry.value(), descriptor->id, requests);
        ASSERT_TRUE(instance) << instance.error();
        instance.value().reset();  // destroyed here
        // After reset the test's own handle should be the only owner; a count above 1 means
        // something from the destroyed instance still holds requests.
        EXPECT_EQ(requests.use_count(), 1);

        // A second load of the same path reuses the loaded bundle.
        auto again = retained_entry(path);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again.value().get(), entry.value().get());
    }
}

}  // namespace
}  // namespace orvella
