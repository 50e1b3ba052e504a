/*
 * Lays out CLI11 help in two columns and builds the usage line. CLI11 calls the overridden hooks
 * while it makes the help: option and subcommand rows both go through entry(), and wrapWords()
 * breaks their descriptions as well as the usage line. takesValue() decides for rows and usage
 * alike whether a value name is shown, so the two agree.
 */
#include "programs/HelpFormatter.h"

#include <vector>

namespace vurn {

namespace {

constexpr std::size_t kWidth = 79;
// Leaves 79 - 26 = 53 characters on each line for the description.
constexpr std::size_t kColumn = 26;

// get_name(false, false) gives a single name, a long one before a short one, so an option declared
// with both -h and --help still matches.
bool isHelpOrVersion(const CLI::Option* opt) {
    const std::string name = opt->get_name(false, false);
    return name == "--help" || name == "--version";
}

// "  --port PORT    server port (default: 21843)", the description wrapped
// in its column.
std::string entry(const std::string& left, const std::string& description) {
    std::string text = "  " + left;
    // "--port PORT" takes 13 characters with its two leading spaces, so 13 more pad it to column
    // 26; a left part that reaches 26 puts the description on the next line.
    text += text.size() < kColumn ? std::string(kColumn - text.size(), ' ') : "\n" + std::string(kColumn, ' ');
    // The wrap indent is 0 because this loop adds the 26 spaces after each line break; an indent
    // given to wrapWords() would count against the 53.
    for (const char c : wrapWords(description, kWidth - kColumn, 0)) {
        text += c;
        if (c == '\n') text += std::string(kColumn, ' ');
    }
    return text + "\n";
}

// A CLI11 flag has type size 0, so neither a value name nor a default is printed for it.
bool takesValue(const CLI::Option* opt) { return opt->get_type_size() != 0 && !opt->get_type_name().empty(); }

}  // namespace

HelpFormatter::HelpFormatter() {
    label("Subcommands", "Commands");
    label("Positionals", "Arguments");
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool isPositional) const {
    return entry(make_option_name(opt, isPositional) + make_option_opts(opt), make_option_desc(opt));
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    return entry(sub->get_display_name(true), sub->get_description());
}

std::string helpOf(const CLI::App& app) {
    return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    if (opt->get_positional() || !takesValue(opt)) return "";
    std::string text = " " + opt->get_type_name();
    if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) text += "...";
    return text;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* opt) const {
    std::string text = opt->get_description();
    if (takesValue(opt) && !opt->get_default_str().empty())
        text += " (default: " + opt->get_default_str() + ")";
    return text;
}

std::string optionUsage(const CLI::Option* opt) {
    if (opt->get_positional()) {
        std::string text = opt->get_name(true, false);
        if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) text += "...";
        return text;
    }
    std::string text = opt->get_name(false, false);
    if (takesValue(opt)) {
        text += " " + opt->get_type_name();
        if (opt->get_expected_max() >= CLI::detail::expected_max_vector_size) text += "...";
    }
    return text;
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string) const {
    // The levels from the program down to this command.
    std::vector<const CLI::App*> chain;
    for (const CLI::App* level = app; level != nullptr; level = level->get_parent()) chain.insert(chain.begin(), level);

    std::string line = "Usage:";
    for (const CLI::App* level : chain) {
        line += " " + level->get_name();
        for (const CLI::Option* opt : level->get_options({})) {
            if (opt->get_positional() || isHelpOrVersion(opt)) continue;
            line += " [" + optionUsage(opt) + "]";
        }
    }
    // Only this command's own positionals are listed, not those of its parents; an optional one
    // goes in brackets.
    for (const CLI::Option* opt : app->get_options([](const CLI::Option* o) { return o->get_positional(); }))
        line += " " + (opt->get_required() ? optionUsage(opt) : "[" + optionUsage(opt) + "]");
    if (!app->get_subcommands({}).empty()) line += " COMMAND";
    // 7 is the length of "Usage: ", so continuation lines start under the program name.
    return wrapWords(line, kWidth, 7) + "\n";
}

std::string wrapWords(const std::string& text, std::size_t width, std::size_t indent) {
    std::string out, line;
    // "[--port PORT]" stays on one line: words are split at spaces outside brackets.
    std::vector<std::string> words;
    int depth = 0;
    std::string current;
    for (const char c : text) {
        if (c == '[') ++depth;
        if (c == ']') --depth;
        // Runs of spaces count as one. Brackets in the text must balance, since nothing is split
        // while depth is not 0.
        if (c == ' ' && depth == 0) {
            if (!current.empty()) words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) words.push_back(current);
    for (const std::string& w : words) {
        // A word longer than the width is not cut but gets a line of its own. With width 10, "aaaa
        // bbbb cccc" breaks before "cccc", as 9 + 1 + 4 is over 10.
        if (!line.empty() && line.size() + 1 + w.size() > width) {
            out += line + "\n";
            line = std::string(indent, ' ') + w;
        } else {
            line += (line.empty() ? "" : " ") + w;
        }
    }
    return out + line;
}

}  // namespace vurn
