/*
 * Turns an object query string into a ParsedQuery and runs it. Lexer splits the text into tokens
 * that always end with an End token. Parser walks those tokens by index, resolves each attribute
 * against the class metadata into a table and column, converts literals with ToField, and works
 * out which class names a row must carry. Query parses once in its constructor; SetParam then
 * fills each :parameter's Field, and Open refuses to run until every condition is bound before
 * passing the ParsedQuery to the connector's broker.
 */
#include "Platform/Persistence/Query.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "Platform/Persistence/Connector.h"

namespace kv::persistence {

namespace {

// text holds the word, the parameter name without its colon, the unquoted text, the number's
// characters or the operator; a default-constructed Token is the End marker and has no text.
struct Token {
    enum class Kind { Word, Parameter, Text, Number, Symbol, End };
    Kind kind = Kind::End;
    std::string text;
};

// Compares character by character after toupper, so keywords, attribute names and parameter names
// match in any case; strings of different lengths never match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Skips whitespace and chooses the token kind from the first character. A word may contain
    // dots, so "Owner.Id" arrives as one Word token that Resolve splits later. The closing End
    // token lets the parser read tokens_[pos_] without a bounds check, as long as it never
    // advances past End.
    std::vector<Token> Run() {
        std::vector<Token> tokens;
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            if (pos_ >= text_.size()) break;
            char c = text_[pos_];
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                tokens.push_back({Token::Kind::Word, TakeWhile([](char ch) {
                                      return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
                                  })});
            } else if (c == ':') {
                ++pos_;
                std::string name = TakeWhile([](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
                if (name.empty()) Fail("parameter name expected after ':'");
                tokens.push_back({Token::Kind::Parameter, name});
            } else if (c == '\'' || c == '"') {
                tokens.push_back({Token::Kind::Text, QuotedText(c)});
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '-' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
                // A '-' starts a number only when a digit follows, so "-5" is one Number token;
                // the rest takes digits and dots, and Condition later treats the token as a double
                // only if it contains a dot.
                std::string number(1, c);
                ++pos_;
                number += TakeWhile([](char ch) { return std::isdigit(static_cast<unsigned char>(ch)) || ch == '.'; });
                tokens.push_back({Token::Kind::Number, number});
            } else if (c == '<' || c == '>' || c == '!') {
                std::string op(1, c);
                ++pos_;
                // Takes a second character for "<=", ">=", "!=" and "<>"; a lone "!" still becomes
                // a Symbol, and Operator rejects it.
                if (pos_ < text_.size() && (text_[pos_] == '=' || (c == '<' && text_[pos_] == '>'))) op += text_[pos_++];
                tokens.push_back({Token::Kind::Symbol, op});
            } else if (c == '=' || c == '*' || c == ',') {
                tokens.push_back({Token::Kind::Symbol, std::string(1, c)});
                ++pos_;
            } else {
                Fail(std::string("unexpected character '") + c + "'");
            }
        }
        tokens.push_back({});
        return tokens;
    }

private:
    // Advances pos_ while pred holds and returns the consumed text, which may be empty, as after a
    // ':' with no name, which Run rejects.
    template <class Pred>
    std::string TakeWhile(Pred pred) {
        std::size_t start = pos_;
        while (pos_ < text_.size() && pred(text_[pos_])) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // Starts on the opening quote and returns the text between the quotes; only the quote that
    // opened closes, so 'it''s' yields it's and "a'b" yields a'b. Reaching the end first throws.
    std::string QuotedText(char quote) {
        std::string value;
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) Fail("unterminated text literal");
            char c = text_[pos_++];
            if (c == quote) {
                if (pos_ < text_.size() && text_[pos_] == quote) {
                    value += quote;  // a doubled quote stands for itself
                    ++pos_;
                    continue;
                }
                return value;
            }
            value += c;
        }
    }

    // Every lexing error throws PersistenceError with the whole command appended.
    [[noreturn]] void Fail(const std::string& what) const {
        throw PersistenceError("Invalid object query (" + what + "): " + std::string(text_));
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

class Parser {
public:
    // The whole command is lexed in the constructor, so a lexing error throws before Run is
    // called.
    explicit Parser(std::string_view command) : command_(command), tokens_(Lexer(command).Run()) {}

    // Follows the fixed order SELECT * FROM [ANY] class [WHERE ...] [ORDER BY ...]; each clause is
    // optional but their order is not. The class must be registered and have a table, because
    // Resolve looks up tables and ClassFilter reads the last one.
    ParsedQuery Run() {
        ParsedQuery query;
        ExpectWord("SELECT");
        ExpectSymbol("*");
        ExpectWord("FROM");
        if (IsWord("ANY")) ++pos_;
        const Token& className = Take(Token::Kind::Word, "class name");
        query.cls = ClassRegistry::instance().find(className.text);
        if (!query.cls) Fail(ClassRegistry::instance().notRegistered(className.text));
        if (query.cls->tables().empty()) Fail("class " + className.text + " has no storage");
        if (IsWord("WHERE")) {
            ++pos_;
            // Conditions can only be joined by AND; the loop test moves past AND, and ++pos_ is
            // always nonzero, so it never ends the loop itself.
            do {
                query.conditions.push_back(Condition(*query.cls));
            } while (IsWord("AND") && ++pos_);
        }
        if (IsWord("ORDER")) {
            ++pos_;
            ExpectWord("BY");
            do {
                QueryOrder order;
                Resolve(*query.cls, Take(Token::Kind::Word, "attribute").text, order.table, order.column, nullptr);
                if (IsWord("DESC")) {
                    order.descending = true;
                    ++pos_;
                } else if (IsWord("ASC")) {
                    ++pos_;
                }
                query.order.push_back(order);
            } while (IsSymbol(",") && ++pos_);
        }
        // Anything left before End, such as OR or a second WHERE, is rejected rather than ignored.
        if (tokens_[pos_].kind != Token::Kind::End) Fail("unexpected '" + tokens_[pos_].text + "'");
        // The filter depends only on the class, not on the conditions or the order.
        query.classFilter = ClassFilter(*query.cls);
        return query;
    }

private:
    // Parses one "attribute op value". IS [NOT] NULL takes no value and counts as bound at once. A
    // :parameter leaves bound false until SetParam, while a literal is converted for the
    // attribute's kind right away.
    QueryCondition Condition(const ClassMetadata& cls) {
        QueryCondition condition;
        Resolve(cls, Take(Token::Kind::Word, "attribute").text, condition.table, condition.column, &condition.kind);
        if (IsWord("IS")) {
            ++pos_;
            condition.op = QueryCondition::Op::IsNull;
            if (IsWord("NOT")) {
                ++pos_;
                condition.op = QueryCondition::Op::IsNotNull;
            }
            ExpectWord("NULL");
            condition.bound = true;
            return condition;
        }
        condition.op = Operator();
        const Token& value = tokens_[pos_++];
        switch (value.kind) {
        case Token::Kind::Parameter: condition.parameter = value.text; break;
        case Token::Kind::Text:
            condition.value = ToField(condition.kind, value.text);
            condition.bound = true;
            break;
        case Token::Kind::Number: {
            // No dot means int64 through strtoll, otherwise double through strtod: "12" gives 12
            // and "12.5" gives 12.5.
            AttributeValue number = value.text.find('.') == std::string::npos
                                        ? AttributeValue(static_cast<std::int64_t>(std::strtoll(value.text.c_str(), nullptr, 10)))
                                        : AttributeValue(std::strtod(value.text.c_str(), nullptr));
            condition.value = ToField(condition.kind, number);
            condition.bound = true;
            break;
        }
        // Catches Word, Symbol and End tokens where a value should stand.
        default: Fail("value or :parameter expected");
        }
        return condition;
    }

    // Consumes one token; "STARTING" must be followed by WITH in any case. Any other token,
    // including End, throws.
    QueryCondition::Op Operator() {
        const Token& token = tokens_[pos_++];
        if (token.kind == Token::Kind::Word && EqualsNoCase(token.text, "LIKE")) return QueryCondition::Op::Like;
        if (token.kind == Token::Kind::Word && EqualsNoCase(token.text, "STARTING")) {
            ExpectWord("with");
            return QueryCondition::Op::StartingWith;
        }
        if (token.kind == Token::Kind::Symbol) {
            if (token.text == "=") return QueryCondition::Op::Equal;
            if (token.text == "<>" || token.text == "!=") return QueryCondition::Op::NotEqual;
            if (token.text == "<") return QueryCondition::Op::Less;
            if (token.text == "<=") return QueryCondition::Op::LessEqual;
            if (token.text == ">") return QueryCondition::Op::Greater;
            if (token.text == ">=") return QueryCondition::Op::GreaterEqual;
        }
        Fail("operator expected");
    }

    // Attr, Attr.Id, Attr.Class, Id or Class.
    void Resolve(const ClassMetadata& cls, const std::string& path, std::string& table, Column& column,
                 AttributeKind* kind) {
        // Splits at the first dot: "Owner.Id" gives name Owner and member Id; "Owner.Class.X"
        // gives member "Class.X", which the member checks reject.
        std::string name = path;
        std::string member;
        if (auto dot = path.find('.'); dot != std::string::npos) {
            name = path.substr(0, dot);
            member = path.substr(dot + 1);
        }
        // Bare Id and Class are pseudo-attributes read from the main table with a null attribute;
        // because this test runs first, an attribute named Id or Class can't be reached by its
        // bare name.
        if (member.empty() && (EqualsNoCase(name, "Id") || EqualsNoCase(name, "Class"))) {
            table = cls.mainTable();
            column = {EqualsNoCase(name, "Id") ? "Id" : "Class", nullptr, Column::Part::Value};
            if (kind) *kind = AttributeKind::String;
            return;
        }
        // The search ignores case and keeps the last match if several attributes share a name.
        const AttributeMetadata* attribute = nullptr;
        for (const AttributeMetadata* candidate : cls.allAttributes())
            if (EqualsNoCase(candidate->name, name)) attribute = candidate;
        if (!attribute) Fail("class " + cls.name() + " has no attribute " + name);
        // A list has no single column to compare.
        if (isListKind(attribute->kind)) Fail("attribute " + name + " is a list");
        if (!member.empty()) {
            if (attribute->kind != AttributeKind::Reference) Fail(path + " is not a reference member");
            if (EqualsNoCase(member, "Id"))
                column = {attribute->idColumn(), attribute, Column::Part::ReferenceId};
            else if (EqualsNoCase(member, "Class"))
                column = {attribute->classColumn(), attribute, Column::Part::ReferenceClass};
            else
                Fail("only Id and Class of a reference can be queried: " + path);
        } else {
            // A bare attribute takes the column QueryColumnOf gives it; for a reference, per the
            // header, that compares by the referenced identifier.
            column = QueryColumnOf(*attribute);
        }
        // kind stays the attribute's kind even for Attr.Id or Attr.Class, so ToField expects text
        // for those values.
        if (kind) *kind = attribute->kind;
        // The table is the storage table that lists this attribute, the last one if several do; if
        // none does, the query fails.
        for (const StorageTable& candidate : cls.tables())
            for (const AttributeMetadata* held : candidate.attributes)
                if (held == attribute) table = candidate.name;
        if (table.empty()) Fail("attribute " + name + " is not stored");
    }

    // Rows of other classes can only turn up when a class outside cls's line also stores into
    // cls's last table (a class sharing its parent's table, or the parent itself).
    static std::vector<std::string> ClassFilter(const ClassMetadata& cls) {
        // Returns an empty list when no class outside cls's line stores into cls's last table, and
        // then every main-table row passes. Otherwise it returns the names of cls's descendants,
        // or cls's own name when descendantsOf returns none.
        const auto& registry = ClassRegistry::instance();
        const std::string& lastTable = cls.tables().back().name;
        bool shared = false;
        for (const ClassMetadata* other : registry.all()) {
            if (other->inheritsFrom(cls)) continue;
            for (const StorageTable& table : other->tables())
                if (table.name == lastTable) shared = true;
        }
        std::vector<std::string> names;
        if (!shared) return names;
        for (const ClassMetadata* descendant : registry.descendantsOf(cls)) names.push_back(descendant->name());
        if (names.empty()) names.push_back(cls.name());
        return names;
    }

    // IsWord and IsSymbol only look at the current token; ExpectWord, ExpectSymbol and Take
    // advance pos_ by one on success and throw otherwise.
    bool IsWord(const char* word) const {
        return tokens_[pos_].kind == Token::Kind::Word && EqualsNoCase(tokens_[pos_].text, word);
    }
    bool IsSymbol(const char* symbol) const {
        return tokens_[pos_].kind == Token::Kind::Symbol && tokens_[pos_].text == symbol;
    }
    void ExpectWord(const char* word) {
        if (!IsWord(word)) Fail(std::string(word) + " expected");
        ++pos_;
    }
    void ExpectSymbol(const char* symbol) {
        if (!IsSymbol(symbol)) Fail(std::string("'") + symbol + "' expected");
        ++pos_;
    }
    const Token& Take(Token::Kind kind, const char* what) {
        if (tokens_[pos_].kind != kind) Fail(std::string(what) + " expected");
        return tokens_[pos_++];
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw PersistenceError("Invalid object query (" + what + "): " + std::string(command_));
    }

    std::string_view command_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
};

}  // namespace

// Each call builds a fresh Parser, so no state carries over between commands.
ParsedQuery ParseObjectQuery(std::string_view command) { return Parser(command).Run(); }

// A monostate value is null for every kind. Empty text for the text and binary kinds also becomes
// null, and so does a DateTime of 0, so neither can be told apart from a missing value. The number
// helper accepts int32, int64, double or bool, with bool as 1 or 0.
Field ToField(AttributeKind kind, const AttributeValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return Field::Null();
    auto number = [&]() -> double {
        if (auto i = std::get_if<std::int32_t>(&value)) return *i;
        if (auto l = std::get_if<std::int64_t>(&value)) return static_cast<double>(*l);
        if (auto d = std::get_if<double>(&value)) return *d;
        if (auto b = std::get_if<bool>(&value)) return *b ? 1 : 0;
        throw PersistenceError("A number is expected for a " + std::string(kindName(kind)) + " value");
    };
    switch (kind) {
    case AttributeKind::String:
    case AttributeKind::Reference:
    case AttributeKind::References:
    case AttributeKind::Parts: {
        const std::string* text = std::get_if<std::string>(&value);
        if (!text) throw PersistenceError("A text is expected for a " + std::string(kindName(kind)) + " value");
        return text->empty() ? Field::Null() : Field::Text(*text);
    }
    case AttributeKind::Memo:
    case AttributeKind::Blob:
    case AttributeKind::Graphic: {
        const std::string* text = std::get_if<std::string>(&value);
        if (!text) throw PersistenceError("A text is expected for a " + std::string(kindName(kind)) + " value");
        return text->empty() ? Field::Null() : Field::Blob(*text);
    }
    case AttributeKind::Integer:
    // llround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3; a bool goes the
    // same way, so true becomes 1.
    case AttributeKind::Boolean: return Field::Integer(std::llround(number()));
    case AttributeKind::DateTime: {
        double dateTime = number();
        return dateTime == 0 ? Field::Null() : Field::DateTime(dateTime);
    }
    case AttributeKind::Float: return Field::Float(number());
    // For example, int64 25000 becomes 2.5, while the double 2.5 stays 2.5.
    case AttributeKind::Currency: {
        // Integers are ten-thousandths (the Currency type); a double is an amount.
        if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<std::int32_t>(value))
            return Field::Float(number() / 10000.0);
        return Field::Float(number());
    }
    }
    // Reached only for a kind the switch does not list.
    return Field::Null();
}

// connector_ is declared before parsed_, so a missing connector throws before the command is
// parsed; a null argument falls back to Connector::Default().
Query::Query(std::string_view command, Connector* connector)
    : connector_(connector ? *connector
                           : (Connector::Default() ? *Connector::Default()
                                                   : throw PersistenceError("No connector given and no default connector set"))),
      parsed_(ParseObjectQuery(command)) {}

// Accepts the name with or without its colon and matches it in any case. It binds every condition
// that uses the name, so a parameter used twice needs one call. Literal conditions have an empty
// parameter and are skipped, and a name that no condition uses throws.
void Query::SetParam(std::string_view name, const AttributeValue& value) {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    bool found = false;
    for (QueryCondition& condition : parsed_.conditions) {
        if (condition.parameter.empty() || !EqualsNoCase(condition.parameter, name)) continue;
        condition.value = ToField(condition.kind, value);
        condition.bound = true;
        found = true;
    }
    if (!found) throw PersistenceError("Query has no parameter " + std::string(name));
}

// Checks that every condition is bound before any database work; each object from the broker is
// wrapped with Adopt, so the returned handles take it over.
std::vector<Handle<Object>> Query::Open() {
    for (const QueryCondition& condition : parsed_.conditions)
        if (!condition.bound) throw PersistenceError("Query parameter " + condition.parameter + " has no value");
    std::vector<Handle<Object>> result;
    for (Object* object : connector_.GetBroker().Select(parsed_)) result.push_back(Handle<Object>::Adopt(object));
    return result;
}

// Renders through RelationalBroker directly, whatever connector this Query holds.
std::string Query::Sql() const { return RelationalBroker::SelectSql(parsed_); }

}  // namespace kv::persistence
