/*
 * Checks a name given to --svg or --template before anything is written, then writes the file and
 * turns any refusal or system failure into one wrapped message on err. refused_name looks only at
 * the text of the path: a colon past the drive part, a trailing dot or blank, a Windows device
 * name, and endings the kind of file may not have. write_new calls it first, so a refused name
 * never reaches write_new_file. not_written_text words each write_failure in plain terms.
 */
#include "tools/check/files/new_file.h"

#include "plugin/settings/settings_files.h"
#include "tools/check/check_text.h"
#include "tools/check/files/surroundings.h"
#include "tools/check/text_layout.h"

#include <string_view>

namespace check {

namespace {

// The endings a new file never has: programs, corvane itself and its log; a picture not the
// settings file's either (a forgotten picture name puts the settings file's in its place).
constexpr std::string_view never_endings[] = {".dat", ".dll", ".exe", ".log"};

// Compares an ending with the settings file name's own, taken from its first dot on.
bool settings_ending(std::string_view ending) {
    const std::string_view name = plugin::settings_file_name;
    return name.substr(name.find('.')) == ending;
}

// Names Windows gives its devices: "NUL.svg" opens the device, whatever the extension.
constexpr std::string_view device_names[] = {"con", "prn", "aux", "nul"};
constexpr std::string_view numbered_devices[] = {"com", "lpt"};

const char* option_of(new_file_kind kind) {
    return kind == new_file_kind::picture ? "--svg" : "--template";
}

std::string example_of(new_file_kind kind) {
    return kind == new_file_kind::picture ? "aim.svg" : plugin::settings_file_name;
}

bool is_drive_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The device a file name stands for ("nul" for "NUL.svg" or "nul .txt"), or empty.
std::string device_of(const std::string& name) {
    // The stem runs up to the first dot, or is the whole name when there is none; trailing blanks
    // are dropped, so "NUL .txt" gives "nul".
    std::string stem = lower_ascii(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (std::string_view device : device_names)
        if (stem == device) return stem;
    // Only a digit from 1 to 9 makes a numbered device: "com1" and "lpt9" match, but "com0" and
    // "com10" do not.
    for (std::string_view device : numbered_devices)
        if (stem.size() == 4 && stem.compare(0, 3, device) == 0 && stem[3] >= '1' && stem[3] <= '9')
            return stem;
    return {};
}

// Plain words for a file that was not written, and where to go next: one wording for --svg
// and --template.
std::string not_written_text(const std::string& path, write_failure failure, new_file_kind kind) {
    const std::string name = quoted(path);
    switch (failure) {
    case write_failure::exists:
        return "nothing was written: " + name + " already exists and is left as it is " +
               "(corvane-check never writes over a file). Name a new file, or move that one " +
               "away first.";
    case write_failure::invalid_name:
        return "nothing was written: " + name + " is not a name the system allows for a file " +
               "(a character such as ? * < > | \" in it, or too long). Choose a plain name, " +
               "such as " + example_of(kind) + ".";
    case write_failure::folder_missing:
        return "nothing was written: the folder of " + name + " does not exist. Check its " +
               "name, or choose a folder that exists, such as Documents.";
    case write_failure::not_allowed:
        return "nothing was written: the folder of " + name + " is read-only or protected. " +
               "Choose a folder you can write to, such as Documents.";
    case write_failure::disk_full:
        return "nothing was written to " + name + ": the disk is full. Free some space, or " +
               "choose a folder on another disk.";
    // none never reaches this function, because write_new returns first; like other, it gets the
    // general wording below.
    case write_failure::none:
    case write_failure::other:
        break;
    }
    return "nothing was written to " + name + ": the system would not create or fill it, " +
           "and gave no reason corvane-check knows. Try again, or choose another folder.";
}

} // namespace

std::string refused_name(const std::string& path, new_file_kind kind) {
    const std::string shown = quoted(path);
    const std::string instead = " Name a file of its own, such as " + example_of(kind) + ".";
    // A drive letter's colon at index 1 is allowed, so the search starts past it. "C:aim.svg"
    // passes, but "C:aim.svg:x" and "aim:x.svg" are refused.
    const bool drive = path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':';
    if (path.find(':', drive ? 2 : 0) != std::string::npos)
        return shown + " has a colon after the drive part: Windows would write into a hidden " +
               "part of the file named before it, not a file of its own." + instead;
    // With no separator, find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the
    // name.
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    // Trailing dots and blanks are stripped together, so "aim.svg. " is shown as writing
    // "aim.svg".
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        std::string kept = name;
        while (!kept.empty() && (kept.back() == '.' || kept.back() == ' '))
            kept.pop_back();
        return shown + " ends in a dot or a blank, which Windows drops from a name: it would " +
               "write " + quoted(kept) + " instead." + instead;
    }
    if (const std::string device = device_of(name); !device.empty())
        return shown + " is the name of a Windows device (" + device +
               "), not of a file, whatever follows the dot." + instead;
    const std::string folded = lower_ascii(name);
    const bool picture = kind == new_file_kind::picture;
    for (std::string_view ending : never_endings) {
        // The name is folded first, so "AIM.EXE" is caught as well. A picture may have none of the
        // four endings. A template may keep the settings file's own ending, since writing the
        // settings file is its purpose.
        if (folded.ends_with(ending) && (picture || !settings_ending(ending)))
            return shown + " ends in " + std::string(ending) + ", and " + option_of(kind) +
                   " never writes a file ending in " +
                   (picture ? ".dat, .dll, .exe or .log (settings, programs, corvane's log)."
                            : ".dll, .exe or .log (programs, corvane's log).") +
                   instead;
    }
    return {};
}

bool write_new(const std::string& path, const std::string& content, new_file_kind kind,
               std::string& err) {
    std::string why = refused_name(path, kind);
    if (why.empty()) {
        const write_failure failure = write_new_file(path, content);
        if (failure == write_failure::none) return true;
        why = not_written_text(path, failure, kind);
    } else {
        why = "nothing was written: " + why;
    }
    // Every message starts "corvane-check: " and is wrapped to the report's width, whether the
    // name was refused or the system failed.
    err += wrap_lines("corvane-check: " + why + "\n", report_width);
    return false;
}

} // namespace check
