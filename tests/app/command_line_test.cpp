// Every command's line read by the one parser: -h and --help give the whole
// help with status 0, --name=value and --name value mean the same, an unknown
// option is named with status 2 and the help, -- ends the options; and the
// manual lists exactly the options each command declares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/batch.hpp"
#include "app/options.hpp"
#include "app/subcommands.hpp"
#include "common/command_line.hpp"
#include "support/man_page.hpp"
#include "support/scratch.hpp"

namespace atmap::app {
namespace {

struct Outcome {
    int status;
    std::string out, err;
};

Outcome run(const Subcommand& sub, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(sub.name));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = sub.run(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
}

// The program and every subcommand, with the help each prints.
std::vector<std::pair<const cli::Command*, std::string>> every_command() {
    std::vector<std::pair<const cli::Command*, std::string>> all{{&program_command(), usage()}};
    for (const Subcommand& s : all_subcommands()) all.emplace_back(&s.command(), cli::help_text(s.command()));
    return all;
}

TEST(CommandLine, HelpNamesEveryArgumentAndOption) {
    for (const auto& [command, help] : every_command()) {
        SCOPED_TRACE(command->name);
        EXPECT_TRUE(help.starts_with("usage: " + std::string(command->name) + " ")) << help;
        for (const cli::Positional& p : command->positionals)
            EXPECT_NE(help.find("\n  " + std::string(p.name) + "  "), std::string::npos) << p.name;
        for (const cli::Option& o : command->options)
            EXPECT_NE(help.find("\n  " + std::string(o.name) + (o.value.empty() ? "  " : " ")), std::string::npos)
                << o.name << "\n" << help;
        EXPECT_NE(help.find("\n  -h, --help  "), std::string::npos);
    }
}

TEST(CommandLine, EverySubcommandHelpsAndRefusesAlike) {
    for (const Subcommand& sub : all_subcommands()) {
        SCOPED_TRACE(sub.name);
        const std::string help = cli::help_text(sub.command());
        for (const char* flag : {"-h", "--help"}) {
            const Outcome r = run(sub, {"x", flag});  // help wins over what else the line holds
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, help);
            EXPECT_EQ(r.err, "");
        }
        const Outcome bad = run(sub, {"--bogus=1", "--help"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(bad.err, "atmap " + std::string(sub.name) + ": unknown option --bogus=1\n" + help);
    }
}

TEST(CommandLine, EveryOptionTakesItsValueEitherWay) {
    for (const auto& [command, help] : every_command()) {
        for (const cli::Option& o : command->options) {
            SCOPED_TRACE(o.name);
            const std::string name(o.name);
            std::string error;
            if (o.value.empty()) {
                const auto flag = cli::parse(*command, {name}, error);
                ASSERT_TRUE(flag) << error;
                EXPECT_TRUE(flag->has(name));
                EXPECT_FALSE(cli::parse(*command, {name + "=1"}, error));
                EXPECT_EQ(error, name + " takes no value");
                continue;
            }
            for (const std::vector<std::string>& args : {std::vector<std::string>{name + "=a=b"}, {name, "a=b"}}) {
                const auto parsed = cli::parse(*command, args, error);
                ASSERT_TRUE(parsed) << error;
                ASSERT_TRUE(parsed->value(name));
                EXPECT_EQ(*parsed->value(name), "a=b");
                EXPECT_TRUE(parsed->positional.empty());
            }
            EXPECT_FALSE(cli::parse(*command, {"x", name}, error));
            EXPECT_EQ(error, name + " " + std::string(command->needs) + " a value");
        }
    }
}

TEST(CommandLine, DoubleDashEndsTheOptions) {
    for (const auto& [command, help] : every_command()) {
        SCOPED_TRACE(command->name);
        std::string error;
        const std::string first(command->options.front().name);
        const auto parsed = cli::parse(*command, {"-", "--", "-h", "--bogus", first, "--"}, error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_FALSE(parsed->help);
        EXPECT_TRUE(parsed->given.empty());
        EXPECT_EQ(parsed->positional, (std::vector<std::string>{"-", "-h", "--bogus", first, "--"}));
    }
}

// What the parser's declarations hold is what the manual describes, command by command.
TEST(CommandLine, TheManualListsEveryCommandsOptions) {
    const test::ManPage page = test::read_man_page(test::read_file(ATMAP_SOURCE_DIR "/doc/atmap.1"));
    std::set<std::string> known{"--help"};
    for (const auto& [command, help] : every_command()) {
        SCOPED_TRACE(command->name);
        std::set<std::string> declared{"--help"};
        for (const cli::Option& o : command->options) declared.emplace(o.name);
        known.insert(declared.begin(), declared.end());
        if (command == &program_command()) {
            EXPECT_EQ(page.listed.at("atmap"), declared);
        } else {  // the subcommands' entries carry no --help of their own: the introduction says it
            declared.erase("--help");
            ASSERT_TRUE(page.listed.count(std::string(command->name)));
            EXPECT_EQ(page.listed.at(std::string(command->name)), declared);
        }
    }
    // atmap-synth's entries are checked against its own help (the end-to-end tests).
    for (const std::string& name : page.mentioned)
        EXPECT_TRUE(known.count(name) || page.listed.at("atmap-synth").count(name)) << name << " is no option";
}

}  // namespace
}  // namespace atmap::app
