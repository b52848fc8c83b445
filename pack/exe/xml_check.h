// A small, strict XML well-formedness check for the manifests users give the packer (an
// executable's manifest is read by the system loader, which refuses to start a program whose
// manifest it cannot parse: better to refuse it when packing). What it takes: one document in
// UTF-8 (a byte order mark allowed) with an optional XML declaration, elements, attributes,
// comments, processing instructions, CDATA sections, character references and the five
// predefined entities. What it refuses: everything else, DTDs (<!DOCTYPE ...>) included, so
// no entity can be declared and none expands. Names are checked by the ASCII rules of XML;
// any non-ASCII character is taken as a name character. It makes no tree and does not recurse,
// so no document can exhaust its stack; it only reports each start tag as it passes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pack::exe {

struct XmlElement {
    std::string name;  // as written, with its prefix if any
    std::vector<std::pair<std::string, std::string>> attributes;  // values with references replaced
};

struct XmlCheck {
    std::string problem;  // empty when the document is well-formed; else "line L, column C: ..."
    std::string root;     // the root element's name, when well-formed
};

// Checks TEXT. ON_ELEMENT, if given, is called for every start tag in document order (also for
// a document that later turns out not to be well-formed).
XmlCheck check_xml(const std::string& text, const std::function<void(const XmlElement&)>& on_element = nullptr);

// The part of NAME after its prefix: "asmv3:trustInfo" -> "trustInfo".
std::string local_name(const std::string& name);

}  // namespace pack::exe
