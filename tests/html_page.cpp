// A page read back as a browser would parse it, and Chromium's screenshots.
#include "html_page.h"

#include <libxml/xpath.h>
#include <unistd.h>

namespace {

// The loop follows siblings and the recursion goes into children right after their parent is
// tested, so levels fill in document order.
void collectHeadings(xmlNode* node, std::vector<int>& levels) {
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::string name = reinterpret_cast<const char*>(node->name);
            // The name must be exactly two characters, which rules out "header", and the digit
            // test rules out "hr"; "h3" gives '3' - '0' = 3.
            if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
                levels.push_back(name[1] - '0');
            }
            collectHeadings(node->children, levels);
        }
    }
}

}  // namespace

// The parser repairs broken markup rather than rejecting it, and NONET keeps it off the network.
// If no tree results, document holds null, which is what parsed() reports.
Page::Page(const std::string& html)
    : document(htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "utf-8",
                              HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
               xmlFreeDoc) {}

std::vector<std::string> Page::values(const std::string& expression) const {
    std::vector<std::string> found;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(document.get()), xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        xmlXPathFreeObject);
    // A malformed expression gives a null result, and one that yields a number, such as
    // "count(//h1)", has no node set. Both return an empty list, so count() answers 0 just as for
    // no match.
    if (result == nullptr || result->nodesetval == nullptr) {
        return found;
    }
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        // libxml2 allocates this copy of the text, so it must be released with xmlFree once the
        // string has been built from it.
        xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        found.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
    return found;
}

std::vector<int> Page::headingLevels() const {
    std::vector<int> levels;
    collectHeadings(xmlDocGetRootElement(document.get()), levels);
    return levels;
}

std::string chromiumPath() {
    // The first path that exists and is executable wins.
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::vector<std::string> chromiumArguments(const std::string& profileDirectory) {
    // Root may run the browser only without its sandbox.
    return {"--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "--no-first-run",
            "--hide-scrollbars",
            "--user-data-dir=" + profileDirectory,
            "--window-size=1000,760"};
}

// Colours are added to the caller's set without clearing it, and width and height are written only
// on success.
bool readPng(const std::string& path, png_uint_32* width, png_uint_32* height,
             std::set<std::uint32_t>* colours) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and libpng
    // converts the pixels to three bytes each.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, so the loop below can step through all pixels
    // without skipping padding.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return false;
    }
    // Bytes 0x12, 0x34, 0x56 become 0x123456; the set keeps each colour once.
    for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
        colours->insert(static_cast<std::uint32_t>(pixels[i]) << 16 |
                        static_cast<std::uint32_t>(pixels[i + 1]) << 8 | pixels[i + 2]);
    }
    *width = image.width;
    *height = image.height;
    return true;
}
