// Command-line help in words, for vurn-cal and vurn-sim: an option's value
// is named for what it is ("--port PORT") and its default is said in the
// description; a command's usage line shows the options of every level
// above it, in the order they are given.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace vurn {

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();
    std::string make_option(const CLI::Option* opt, bool isPositional) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;
    std::string make_option_desc(const CLI::Option* opt) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
};

// The help of `app` itself: App::help gives that of the command chosen.
std::string helpOf(const CLI::App& app);

// "--port PORT" as the usage line writes an option, without the brackets.
std::string optionUsage(const CLI::Option* opt);

// Lines of at most `width` characters, words kept whole; continuation lines
// start with `indent` spaces.
std::string wrapWords(const std::string& text, std::size_t width, std::size_t indent);

}  // namespace vurn
