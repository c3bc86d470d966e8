// Form descriptions: the text notation of a tree of components and their
// published properties, and the reader that builds the tree from it.
//
//   object Form1: TForm1
//     Caption = 'Ticksheet Demo'
//     Font.Height = -11
//     object Button1: TButton
//       Anchors = [akLeft, akTop]
//       OnClick = Button1Click
//     end
//   end
//
// Values: integers, strings ('it''s', #13), identifiers (enumerations,
// True/False, named constants such as clBtnFace, component references and
// event handlers), sets [a, b], binary {0A1B...} and empty collections <>.
#pragma once

#include "Classes.h"

#include <string>
#include <string_view>
#include <vector>

namespace Vcl {

struct TFormValue {
    enum TKind { vkInteger, vkFloat, vkString, vkIdent, vkSet, vkBinary, vkCollection };
    TKind Kind = vkInteger;
    long long Integer = 0;
    double Float = 0;
    std::string Text;               // string, identifier or binary bytes
    std::vector<std::string> Items; // set members
};

struct TFormProperty {
    std::string Path; // "Font.Name"
    TFormValue Value;
    int Line = 0;
};

struct TFormObject {
    std::string Name;
    std::string ClassName;
    int Line = 0;
    std::vector<TFormProperty> Properties;
    std::vector<TFormObject> Children;
};

// Parses a description; a syntax error raises EReadError naming the line.
TFormObject ParseFormText(std::string_view Text);

// Reads a description into Root: creates every object it names with Root
// as owner, sets their properties, resolves references, then calls Loaded
// on each. Classes are looked up first among those of Root's published
// fields, then in the class registry. Any error raises an exception naming
// the line and leaves none of the new objects alive.
void ReadComponent(TComponent& Root, std::string_view Text);

} // namespace Vcl
