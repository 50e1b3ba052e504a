// The object names file: "<stem>_ObjectNames.txt", one "0x<8 hex digits> name"
// entry per line, read once when the table is built.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class ObjectNames {
public:
    // The largest installation, 16382 objects each with a name of the 256
    // characters kept (three bytes each in UTF-8), takes some 13 MB with
    // its panels' names; more than this is not read, so that no file holds
    // the window or its memory for long.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;
    // That installation and every group, panel, class and subclass name come
    // to some 25 000 entry lines; reading stops after this many, as the
    // entries, not the bytes, are what takes time.
    static constexpr std::size_t kMaxEntryLines = 65536;

    // Reads directory + "/" + stem + "_ObjectNames.txt". A stem that holds a
    // path separator ('/' or '\\') opens no file.
    ObjectNames(std::string directory, std::string stem, int namesOnly);
    // Reads pathPrefix + "_ObjectNames.txt".
    ObjectNames(std::string pathPrefix, int namesOnly);
    // Reads the file at `path`, whatever its name.
    struct FilePath {
        std::string path;
    };
    ObjectNames(FilePath file, int namesOnly);
    ~ObjectNames();

    ObjectNames(const ObjectNames&) = delete;
    ObjectNames& operator=(const ObjectNames&) = delete;

    std::string getName(unsigned long id);
    std::string getGroupName(unsigned long id);
    std::string getPanelName(unsigned long id);
    std::string getClassName(unsigned long id);
    std::string getSubclassName(unsigned long id);
    std::string getObjectName(unsigned long id);

private:
    void openFile(std::string fileName);
    void parseFile(const std::string& text, bool whole);
    std::string stripString(std::string line);
    bool checkID(const std::string& line);
    void addToList(const std::string& line);

    int m_namesOnly;
    std::map<unsigned long, std::string> m_names;
};
