/*
 * Gives the tests their surroundings: files in a folder of their own, fixtures, and a process
 * locale with a comma decimal. TempDir and CommaDecimalLocale do their work in the constructor and
 * undo it in the destructor, so each has to outlive the code that relies on it. The locale and
 * LOCPATH belong to the whole process.
 */
#include "TestFiles.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace lutrix::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "lutrix-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, which
    // then holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::write(const std::string &name, std::string_view bytes) const
{
    const fs::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a failed write may show only after this; the check has to
    // come second.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    return file;
}

std::string readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

fs::path fixture(const std::string &name)
{
    return fs::path(VANTOR_TEST_DATA_DIR) / name;
}

namespace {

constexpr const char *kLocaleName = "de_DE.UTF-8";

bool commaDecimalInEffect()
{
    const std::lconv *conventions = std::localeconv();
    return conventions && std::string_view(conventions->decimal_point) == ",";
}

}  // namespace

CommaDecimalLocale::CommaDecimalLocale()
{
    if (!std::setlocale(LC_ALL, kLocaleName)) {
        // No system locale: compile one into the build folder (once) and point the C
        // library at it.
        const fs::path folder = LUTRIX_TEST_LOCALE_DIR;
        if (!fs::exists(folder / kLocaleName / "LC_NUMERIC")) {
            std::error_code ignored;
            fs::create_directories(folder, ignored);
            const std::string command = "localedef -i de_DE -f UTF-8 '" + (folder / kLocaleName).string() +
                                        "' >/dev/null 2>&1";
            // A non-zero status is accepted if the locale's files are there all the same.
            if (std::system(command.c_str()) != 0 && !fs::exists(folder / kLocaleName / "LC_NUMERIC")) {
                reason_ = "no de_DE.UTF-8 locale and localedef could not make one";
                return;
            }
        }
        // The old value is copied before setenv replaces it.
        if (const char *old = std::getenv("LOCPATH"))
            oldLocPath_ = old;
        setLocPath_ = true;
        setenv("LOCPATH", folder.c_str(), 1);
        if (!std::setlocale(LC_ALL, kLocaleName)) {
            reason_ = "the generated de_DE.UTF-8 locale does not load";
            return;
        }
    }
    if (!commaDecimalInEffect()) {
        std::setlocale(LC_ALL, "C");
        reason_ = "de_DE.UTF-8 does not use a comma decimal separator here";
        return;
    }
    active_ = true;
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_ALL, "C");
    // The constructor's early returns still leave a complete object, so this also runs when
    // active() is false.
    if (setLocPath_) {
        if (oldLocPath_)
            setenv("LOCPATH", oldLocPath_->c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
}

}  // namespace lutrix::test
