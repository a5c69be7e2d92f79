// What the tests of d88ls's pages share: a page parsed by a real HTML parser
// (libxml2) and asked XPath questions, Chromium where it is installed, and
// the decoding of its screenshots.
#pragma once

#include <libxml/HTMLparser.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A parsed page and XPath questions about it.
class Page {
public:
    explicit Page(const std::string& html);

    bool parsed() const { return document != nullptr; }

    // The text (or attribute value) of every node the expression selects.
    std::vector<std::string> values(const std::string& expression) const;

    std::size_t count(const std::string& expression) const { return values(expression).size(); }

    // The headings in document order, by level.
    std::vector<int> headingLevels() const;

private:
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document;
};

// The Chromium installed, "" when there is none.
std::string chromiumPath();

// Chromium's arguments for a headless run as root, its profile in
// profileDirectory, with a window of 1000 by 760 pixels.
std::vector<std::string> chromiumArguments(const std::string& profileDirectory);

// Reads a PNG: its size and the colours its pixels use, as 0xRRGGBB.
bool readPng(const std::string& path, png_uint_32* width, png_uint_32* height,
             std::set<std::uint32_t>* colours);
