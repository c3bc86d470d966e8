/*
 * Parses a textual form description into a tree of TFormObject nodes, then applies that tree to an
 * existing root component through Qt meta-object properties. TParser is a recursive-descent reader
 * that tracks the current line, and every fault raises EReadError prefixed with that line. TReader
 * checks the root's class, sets its name and properties, creates each child through the class
 * registry with the root as owner, and defers component references until every component exists.
 * The components it creates are kept in order, so that on failure they are deleted newest first
 * and the root leaves its loading state.
 */
#include "FormReader.h"

#include "Controls.h"
#include "Graphics.h"

#include <QByteArray>
#include <QMetaProperty>

#include <cctype>
#include <charconv>

namespace Vcl {

namespace {

// Every parse and read fault comes through here, so each message starts with "Line N: ".
[[noreturn]] void Fail(int Line, const std::string& Message)
{
    throw EReadError("Line " + std::to_string(Line) + ": " + Message);
}

// ---------------------------------------------------------------- parsing

constexpr int MaxNesting = 64;

// Holds a position and a 1-based line count into text it does not own; the text must outlive the
// parser.
class TParser {
public:
    explicit TParser(std::string_view Text) : FText(Text) {}

    // Reads 'object' or 'inherited', then Name ':' ClassName, then properties and nested objects
    // until 'end'. Depth caps the recursion at MaxNesting, so very deep input raises instead of
    // exhausting the stack.
    TFormObject Object(int Depth)
    {
        if (Depth > MaxNesting)
            Fail(FLine, "objects nested more than " + std::to_string(MaxNesting) + " deep");
        TFormObject o;
        o.Line = FLine;
        const std::string keyword = Ident("'object'");
        if (!SameText(keyword, "object") && !SameText(keyword, "inherited"))
            Fail(o.Line, "'object' expected but '" + keyword + "' found");
        o.Name = Ident("a component name");
        Expect(':');
        o.ClassName = Ident("a class name");
        for (;;) {
            SkipSpace();
            if (AtEnd())
                Fail(FLine, "'end' expected at the end of the description");
            // Saves the position and line so that the recursive call can re-read the keyword it
            // expects to see first.
            const std::size_t save = FPos;
            const int saveLine = FLine;
            const std::string word = Ident("a property name, 'object' or 'end'");
            if (SameText(word, "end"))
                return o;
            if (SameText(word, "object") || SameText(word, "inherited")) {
                FPos = save;
                FLine = saveLine;
                o.Children.push_back(Object(Depth + 1));
                continue;
            }
            TFormProperty p;
            p.Path = word;
            // Later faults about this property report the line of its name, not of its value.
            p.Line = saveLine;
            Expect('=');
            p.Value = Value();
            o.Properties.push_back(std::move(p));
        }
    }

    // Only whitespace may follow the root object's 'end'.
    void Finish()
    {
        SkipSpace();
        if (!AtEnd())
            Fail(FLine, "text after the final 'end'");
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }

    // Lines are counted here and in Binary, so a fault reports the line of the next token.
    void SkipSpace()
    {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(FText[FPos]))) {
            if (FText[FPos] == '\n')
                ++FLine;
            ++FPos;
        }
    }

    void Expect(char C)
    {
        SkipSpace();
        if (Peek() != C)
            Fail(FLine, std::string("'") + C + "' expected" + Found());
        ++FPos;
    }

    std::string Found() const
    {
        if (AtEnd())
            return " but the description ends";
        return std::string(" but '") + FText[FPos] + "' found";
    }

    // Accepts letters, digits, underscores, and dots after the first character, so a dotted path
    // such as A.B comes back as one word. An empty word or one starting with a digit fails.
    std::string Ident(const char* What)
    {
        SkipSpace();
        const std::size_t start = FPos;
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_' ||
                            (FText[FPos] == '.' && FPos > start)))
            ++FPos;
        if (FPos == start || std::isdigit(static_cast<unsigned char>(FText[start])))
            Fail(FLine, std::string(What) + " expected" + Found());
        return std::string(FText.substr(start, FPos - start));
    }

    // The first character chooses the kind: a quote or '#' starts a string, '[' a set, '{' binary,
    // '<' a collection, and a sign or digit a number; anything else is an identifier.
    TFormValue Value()
    {
        SkipSpace();
        TFormValue v;
        const char c = Peek();
        if (c == '\'' || c == '#') {
            v.Kind = TFormValue::vkString;
            v.Text = String();
        } else if (c == '[') {
            v.Kind = TFormValue::vkSet;
            ++FPos;
            SkipSpace();
            if (Peek() != ']') {
                for (;;) {
                    // Set members are identifiers separated by commas. Anything other than ',' or
                    // ']' after a member fails in Expect.
                    v.Items.push_back(Ident("a set member"));
                    SkipSpace();
                    if (Peek() == ']')
                        break;
                    Expect(',');
                }
            }
            // The loop only leaves on ']', so this consumes the closing bracket.
            ++FPos;
        } else if (c == '{') {
            v.Kind = TFormValue::vkBinary;
            v.Text = Binary();
        } else if (c == '<') {
            v.Kind = TFormValue::vkCollection;
            ++FPos;
            SkipSpace();
            // Only an empty collection <> is accepted.
            if (Peek() != '>')
                Fail(FLine, "collection items are not supported; only an empty collection <> is");
            ++FPos;
        } else if (c == '-' || c == '+' || std::isdigit(static_cast<unsigned char>(c))) {
            Number(v);
        } else {
            v.Kind = TFormValue::vkIdent;
            v.Text = Ident("a value");
        }
        return v;
    }

    // Takes an optional sign, then digits, '.', 'e' or 'E', with a sign allowed only right after
    // an exponent letter. Any non-digit marks a float, so '-12' is an integer and '1e+3' is the
    // float 1000.
    void Number(TFormValue& V)
    {
        const std::size_t start = FPos;
        if (Peek() == '-' || Peek() == '+')
            ++FPos;
        bool isFloat = false;
        while (!AtEnd() &&
               (std::isdigit(static_cast<unsigned char>(Peek())) || Peek() == '.' || Peek() == 'e' || Peek() == 'E' ||
                ((Peek() == '-' || Peek() == '+') && (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E')))) {
            isFloat |= !std::isdigit(static_cast<unsigned char>(Peek()));
            ++FPos;
        }
        std::string text(FText.substr(start, FPos - start));
        // from_chars does not accept a leading '+', so it is dropped before parsing.
        if (!text.empty() && text[0] == '+')
            text.erase(0, 1);
        const char* first = text.data();
        const char* last = text.data() + text.size();
        std::from_chars_result r;
        if (isFloat) {
            V.Kind = TFormValue::vkFloat;
            r = std::from_chars(first, last, V.Float);
        } else {
            V.Kind = TFormValue::vkInteger;
            r = std::from_chars(first, last, V.Integer);
        }
        // Fails on out-of-range values and on text that from_chars stops short of: '1.2.3' parses
        // only as far as '1.2'.
        if (r.ec != std::errc() || r.ptr != last)
            Fail(FLine, "'" + std::string(FText.substr(start, FPos - start)) + "' is not a valid number");
    }

    // Joins quoted runs and #code characters, written with nothing between them, into one string.
    // A doubled quote inside quotes is one quote, a quoted run may not cross a line end, and each
    // #code is added as UTF-8.
    std::string String()
    {
        std::string s;
        for (;;) {
            if (Peek() == '\'') {
                ++FPos;
                for (;;) {
                    if (AtEnd() || Peek() == '\n')
                        Fail(FLine, "unterminated string");
                    if (Peek() == '\'') {
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            s += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    s += FText[FPos++];
                }
            } else if (Peek() == '#') {
                ++FPos;
                const std::size_t start = FPos;
                // Reads at most six digits. A code above 0x10FFFF, the last Unicode code point,
                // fails.
                while (!AtEnd() && std::isdigit(static_cast<unsigned char>(Peek())) && FPos - start < 6)
                    ++FPos;
                int code = 0;
                std::from_chars(FText.data() + start, FText.data() + FPos, code);
                // With no digits, from_chars leaves code at 0, but FPos == start catches that case
                // first.
                if (FPos == start || code > 0x10FFFF)
                    Fail(FLine, "a character code expected after '#'");
                const char32_t ucs4 = char32_t(code);
                s += QString::fromUcs4(&ucs4, 1).toStdString();
            } else {
                return s;
            }
        }
    }

    // Hex digits between braces, with whitespace and line breaks allowed anywhere, are decoded to
    // bytes. For example, {0A FF} gives the two bytes 0x0A and 0xFF; an odd digit count fails.
    std::string Binary()
    {
        ++FPos; // '{'
        QByteArray digits;
        for (;;) {
            if (AtEnd())
                Fail(FLine, "'}' expected at the end of a binary value");
            const char c = FText[FPos++];
            if (c == '}')
                break;
            if (c == '\n')
                ++FLine;
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                Fail(FLine, std::string("'") + c + "' is not a hexadecimal digit");
            digits += c;
        }
        if (digits.size() % 2)
            Fail(FLine, "a binary value has an odd number of hexadecimal digits");
        return QByteArray::fromHex(digits).toStdString();
    }

    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
};

// ---------------------------------------------------------------- reading

bool IsObjectPointer(const QMetaType& Type)
{
    // True for a pointer to a QObject type, which covers both sub-object properties and component
    // references.
    return Type.flags() & QMetaType::PointerToQObject;
}

// Reads into an existing root component, which becomes the owner of every component created.
class TReader {
public:
    explicit TReader(TComponent& ARoot) : FRoot(ARoot) {}

    void Read(const TFormObject& Tree)
    {
        // The description's class must name the root's own class.
        if (!SameText(Tree.ClassName, ShortClassName(FRoot.metaObject())))
            Fail(Tree.Line,
                 "the description is of class " + Tree.ClassName + ", not of " + ShortClassName(FRoot.metaObject()));
        // The root stays loading while properties are set and children created. On success, the
        // root ends loading before the created components do, and Loaded then runs on the root and
        // then on each component in creation order.
        FRoot.BeginLoading();
        try {
            Guard(Tree.Line, [&] { FRoot.SetName(Tree.Name); });
            Populate(FRoot, Tree, qobject_cast<TWinControl*>(&FRoot));
            // Fixups run only once the whole tree exists, so a reference may name a component
            // declared later in the description.
            for (const TFixup& f : FFixups)
                Resolve(f);
        } catch (...) {
            // Deletes everything created so far and ends the root's loading before rethrowing.
            Abandon();
            throw;
        }
        FRoot.EndLoading();
        for (TComponent* c : FCreated)
            c->EndLoading();
        try {
            FRoot.Loaded();
            for (TComponent* c : FCreated)
                c->Loaded();
        } catch (...) {
            Abandon();
            throw;
        }
    }

private:
    // A component-reference property to set after all components exist, with the line to report if
    // that fails.
    struct TFixup {
        QObject* Target;
        QMetaProperty Property;
        std::string Name;
        int Line;
    };

    // Turns any other std::exception into an EReadError at Line. An EReadError passes through
    // unchanged, so a message gets only one line prefix.
    template <class F> static void Guard(int Line, F&& Action)
    {
        try {
            Action();
        } catch (const EReadError&) {
            throw;
        } catch (const std::exception& e) {
            Fail(Line, e.what());
        }
    }

    // Properties are set before children are created. A child that is a windowed control becomes
    // the parent of its own children; otherwise the enclosing parent is passed down.
    void Populate(TComponent& Component, const TFormObject& Node, TWinControl* ParentControl)
    {
        for (const TFormProperty& p : Node.Properties)
            Guard(p.Line, [&] { SetProperty(Component, p); });
        for (const TFormObject& child : Node.Children)
            Create(child, ParentControl);
    }

    // Searches the root's object-pointer properties first, so a class named by one of the root's
    // fields is found even when it is not registered. The registry comes next, and a class found
    // in neither fails.
    const QMetaObject* FindClass(const TFormObject& Node) const
    {
        const QMetaObject* root = FRoot.metaObject();
        for (int i = 0; i < root->propertyCount(); ++i) {
            const QMetaType type = root->property(i).metaType();
            if (IsObjectPointer(type) && type.metaObject() &&
                SameText(ShortClassName(type.metaObject()), Node.ClassName))
                return type.metaObject();
        }
        if (const QMetaObject* registered = TClassRegistry::Find(Node.ClassName))
            return registered;
        Fail(Node.Line, "class " + Node.ClassName + " not found");
    }

    void Create(const TFormObject& Node, TWinControl* ParentControl)
    {
        const QMetaObject* cls = FindClass(Node);
        TComponent* c = nullptr;
        Guard(Node.Line, [&] { c = TClassRegistry::Create(cls, &FRoot); });
        // Recorded straight after creation, so that Abandon deletes it if anything later fails.
        FCreated.push_back(c);
        c->BeginLoading();
        Guard(Node.Line, [&] {
            c->SetName(Node.Name);
            SetField(Node.Name, c);
        });
        auto* control = qobject_cast<TControl*>(c);
        if (control && ParentControl)
            control->SetParent(ParentControl);
        auto* win = qobject_cast<TWinControl*>(c);
        Populate(*c, Node, win ? win : ParentControl);
    }

    // Points the root's published field of that name at Value.
    void SetField(const std::string& Name, QObject* Value)
    {
        // A name with no object-pointer property is ignored. A component whose class does not
        // inherit the property's type raises.
        const QMetaObject* root = FRoot.metaObject();
        const int index = root->indexOfProperty(Name.c_str());
        if (index < 0)
            return;
        const QMetaProperty field = root->property(index);
        if (!IsObjectPointer(field.metaType()))
            return;
        if (Value && !Value->metaObject()->inherits(field.metaType().metaObject()))
            throw Exception("field " + Name + " of " + ShortClassName(root) + " cannot hold a " +
                            ShortClassName(Value->metaObject()));
        field.write(&FRoot, QVariant(field.metaType(), &Value));
    }

    // Clears the root's field for each component before deleting it, newest first, so that no
    // field keeps a deleted pointer.
    void Abandon()
    {
        for (auto it = FCreated.rbegin(); it != FCreated.rend(); ++it) {
            SetField((*it)->Name(), nullptr);
            delete *it;
        }
        FCreated.clear();
        FRoot.EndLoading();
    }

    // objectName is treated as absent, like a missing property.
    static QMetaProperty FindProperty(QObject* Target, const std::string& Name)
    {
        const QMetaObject* cls = Target->metaObject();
        const int index = cls->indexOfProperty(Name.c_str());
        if (index < 0 || Name == "objectName")
            throw Exception("property " + ShortClassName(cls) + "." + Name + " does not exist");
        return cls->property(index);
    }

    // A dotted path walks object-pointer properties: for A.B.C, both A and B must read a non-null
    // object, and C is set on the last one.
    void SetProperty(QObject& Component, const TFormProperty& P)
    {
        QObject* target = &Component;
        std::string path = P.Path;
        for (auto dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
            const QMetaProperty sub = FindProperty(target, path.substr(0, dot));
            QObject* next = IsObjectPointer(sub.metaType()) ? sub.read(target).value<QObject*>() : nullptr;
            if (!next)
                throw Exception("property " + ShortClassName(target->metaObject()) + "." + path.substr(0, dot) +
                                " has no properties of its own");
            target = next;
            path = path.substr(dot + 1);
        }
        const QMetaProperty prop = FindProperty(target, path);
        const std::string where = ShortClassName(target->metaObject()) + "." + path;
        const TFormValue& v = P.Value;
        const QMetaType type = prop.metaType();
        const auto wrongKind = [&](const char* expected) {
            throw Exception("invalid value for " + where + ": " + expected + " expected");
        };

        QVariant value;
        // Checked before enum types, because a flag type is also an enum type to QMetaProperty.
        if (prop.isFlagType()) {
            if (v.Kind != TFormValue::vkSet)
                wrongKind("a set");
            // Members are ORed together, so an empty set [] gives 0.
            int bits = 0;
            for (const std::string& item : v.Items) {
                bool ok = false;
                const int bit = prop.enumerator().keyToValue(item.c_str(), &ok);
                if (!ok)
                    throw Exception(item + " is not a member of " + prop.enumerator().name() + " (" + where + ")");
                bits |= bit;
            }
            value = bits;
        } else if (prop.isEnumType()) {
            if (v.Kind != TFormValue::vkIdent)
                wrongKind("an identifier");
            bool ok = false;
            const int e = prop.enumerator().keyToValue(v.Text.c_str(), &ok);
            if (!ok)
                throw Exception(v.Text + " is not a value of " + prop.enumerator().name() + " (" + where + ")");
            value = e;
        } else if (type == QMetaType::fromType<bool>()) {
            if (v.Kind != TFormValue::vkIdent || (!SameText(v.Text, "True") && !SameText(v.Text, "False")))
                wrongKind("True or False");
            value = SameText(v.Text, "True");
        } else if (type == QMetaType::fromType<int>()) {
            int i = 0;
            // Accepts integers from INT32_MIN to UINT32_MAX. Values above INT32_MAX wrap through
            // uint32, so 4294967295 becomes -1; an identifier must convert through IdentToInt
            // instead.
            if (v.Kind == TFormValue::vkInteger && v.Integer >= INT32_MIN && v.Integer <= UINT32_MAX)
                i = int(std::uint32_t(v.Integer));
            else if (v.Kind != TFormValue::vkIdent || !IdentToInt(v.Text, i))
                wrongKind("an integer");
            value = i;
        } else if (type == QMetaType::fromType<double>()) {
            if (v.Kind == TFormValue::vkInteger)
                value = double(v.Integer);
            else if (v.Kind == TFormValue::vkFloat)
                value = v.Float;
            else
                wrongKind("a number");
        } else if (type == QMetaType::fromType<QString>()) {
            if (v.Kind != TFormValue::vkString)
                wrongKind("a string");
            // The parsed string is UTF-8, including characters written as #codes.
            value = QString::fromStdString(v.Text);
        } else if (type == QMetaType::fromType<QByteArray>()) {
            if (v.Kind != TFormValue::vkBinary)
                wrongKind("a binary value {...}");
            value = QByteArray(v.Text.data(), qsizetype(v.Text.size()));
        } else if (type == QMetaType::fromType<TNotifyEvent>()) {
            if (v.Kind != TFormValue::vkIdent)
                wrongKind("a method name");
            value = QVariant::fromValue(Handler(v.Text));
        } else if (IsObjectPointer(type)) {
            // Only an empty collection is accepted, and only for a property that currently holds a
            // TCollection; nothing is written.
            if (v.Kind == TFormValue::vkCollection) {
                if (!qobject_cast<TCollection*>(prop.read(target).value<QObject*>()))
                    wrongKind("a component reference");
                return; // an empty collection: nothing to add
            }
            if (v.Kind != TFormValue::vkIdent)
                wrongKind("a component name");
            // The reference is stored as a name and resolved after every component exists.
            FFixups.push_back({target, prop, v.Text, P.Line});
            return;
        } else {
            throw Exception("property " + where + " cannot be read from a description");
        }
        // Also raises when the property is read-only or when the write is rejected.
        if (!prop.isWritable() || !prop.write(target, value))
            throw Exception("property " + where + " cannot be set");
    }

    // Uses the first root method with that name and exactly one parameter. The handler it returns
    // invokes that method directly on the root, passing the sender.
    TNotifyEvent Handler(const std::string& Method) const
    {
        const QMetaObject* root = FRoot.metaObject();
        for (int i = 0; i < root->methodCount(); ++i) {
            const QMetaMethod m = root->method(i);
            if (m.name() == Method.c_str() && m.parameterCount() == 1) {
                TComponent* target = &FRoot;
                return
                    [target, m](TObject* Sender) { m.invoke(target, Qt::DirectConnection, Q_ARG(TObject*, Sender)); };
            }
        }
        throw Exception("method " + Method + " not found in " + ShortClassName(root));
    }

    void Resolve(const TFixup& F)
    {
        // The root's own name is checked before its owned components are searched.
        QObject* found = SameText(F.Name, FRoot.Name()) ? &FRoot : FRoot.FindComponent(F.Name);
        if (!found)
            Fail(F.Line, "component " + F.Name + " not found");
        const QMetaObject* wanted = F.Property.metaType().metaObject();
        // The component found must inherit the property's pointer type.
        if (!found->metaObject()->inherits(wanted))
            Fail(F.Line, F.Name + " is a " + ShortClassName(found->metaObject()) + ", not a " + ShortClassName(wanted));
        Guard(F.Line, [&] { F.Property.write(F.Target, QVariant(F.Property.metaType(), &found)); });
    }

    TComponent& FRoot;
    std::vector<TComponent*> FCreated;
    std::vector<TFixup> FFixups;
};

} // namespace

// The whole text must be exactly one object, with nothing but whitespace after it.
TFormObject ParseFormText(std::string_view Text)
{
    TParser parser(Text);
    TFormObject root = parser.Object(0);
    parser.Finish();
    return root;
}

void ReadComponent(TComponent& Root, std::string_view Text)
{
    // The whole text is parsed before anything is applied, so a syntax fault leaves Root
    // untouched.
    TReader(Root).Read(ParseFormText(Text));
}

} // namespace Vcl
