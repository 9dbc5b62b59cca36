// A state folder of the stand-in in a fresh temporary directory, removed after each test (made
// writable first, for the tests that take write permission away).
#pragma once

#include "read_file.h"
#include "standin.h"
#include "state_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class TemporaryStateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pnx-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        folder = root + "/state";
    }
    void TearDown() override {
        standin_reset();
        std::string command = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    static std::string read(const std::string& path) {
        std::string contents;
        readWholeFile(path, contents);
        return contents;
    }
    static void write(const std::string& path, const std::string& contents) {
        std::string error;
        ASSERT_TRUE(standin::replaceFile(path, path + ".tmp", contents.data(), contents.size(),
                                         error));
    }

    std::string root;
    std::string folder;
};
