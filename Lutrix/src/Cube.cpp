/*
 * Holds the parts of a table and writes them back as `.cube` text: header lines for the fields
 * that are present, then one line for each entry.
 */
#include <Lutrix/Cube.h>

#include "NumberText.h"

#include <utility>

namespace lutrix {

Cube::Cube(std::optional<std::string> title, std::optional<RGB> domainMin, std::optional<RGB> domainMax,
           std::optional<std::uint64_t> size3D, std::vector<std::string> comments, std::vector<RGB> values)
    : title_(std::move(title)),
      domainMin_(domainMin),
      domainMax_(domainMax),
      size3D_(size3D),
      comments_(std::move(comments)),
      values_(std::move(values))
{
}

namespace {

void appendTriple(std::string &out, const RGB &rgb)
{
    detail::appendFloat(out, rgb.red());
    out += ' ';
    detail::appendFloat(out, rgb.green());
    out += ' ';
    detail::appendFloat(out, rgb.blue());
    out += '\n';
}

}  // namespace

// Comments are not written, and the size is not compared with the number of entries.
std::string Cube::string() const
{
    std::string out;
    out.reserve(values_.size() * 30 + 128);
    if (title_) {
        out += "TITLE \"";
        // A line break kept in the title would end the TITLE line early and leave its rest as a
        // separate line, so each CR or LF becomes a blank.
        for (char c : *title_)
            out += (c == '\n' || c == '\r') ? ' ' : c;
        out += "\"\n";
    }
    if (size3D_) {
        out += "LUT_3D_SIZE ";
        out += std::to_string(*size3D_);
        out += '\n';
    }
    if (domainMin_) {
        out += "DOMAIN_MIN ";
        appendTriple(out, *domainMin_);
    }
    if (domainMax_) {
        out += "DOMAIN_MAX ";
        appendTriple(out, *domainMax_);
    }
    for (const RGB &rgb : values_)
        appendTriple(out, rgb);
    return out;
}

}  // namespace lutrix
