// A check of JSON against the part of JSON Schema that docs/api.schema.json
// uses: type, properties, required, additionalProperties: false, items,
// minItems, maxItems, enum, const, oneOf, anyOf, $ref to #/$defs, minimum,
// maximum. A keyword outside these is a fault of the schema, not skipped: a
// rule the check cannot hold must not look as if it held.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>

#include <cmath>

namespace servetest {

// Holds the schema file and checks it two ways: SchemaFaults goes through the schema itself, Check
// holds a value against one definition. Check passes over keywords it does not know without a
// word, so its result can be relied on only when SchemaFaults comes back empty. Both return
// readable faults rather than stopping at the first.
class SchemaCheck {
public:
    // An empty check (Loaded() false) when the file cannot be read as a JSON object.
    explicit SchemaCheck(const QString& path)
    {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            root_ = QJsonDocument::fromJson(f.readAll()).object();
        }
    }
    // Also false for a JSON object without a "$defs" object, since every lookup starts there.
    bool Loaded() const { return root_.value(QStringLiteral("$defs")).isObject(); }
    QStringList Defs() const { return root_.value(QStringLiteral("$defs")).toObject().keys(); }

    // Every keyword of every definition the check does not know, and every
    // $ref that leads nowhere.
    QStringList SchemaFaults() const
    {
        QStringList faults;
        const QJsonObject defs = root_.value(QStringLiteral("$defs")).toObject();
        for (auto it = defs.begin(); it != defs.end(); ++it) {
            walk(it.value(), QStringLiteral("#/$defs/") + it.key(), faults);
        }
        return faults;
    }

    // The faults of value as #/$defs/def sees it, each with where it is; none when valid.
    QStringList Check(const QJsonValue& value, const QString& def) const
    {
        QStringList faults;
        // The path starts at "$" and grows on the way down, as in "$.a[2].b". An unknown def
        // resolves to an empty object, which check reports as a fault, so a mistyped name does not
        // pass as valid.
        check(value, resolve(QStringLiteral("#/$defs/") + def), QStringLiteral("$"), faults);
        return faults;
    }

private:
    // Keywords that only describe and put no rule on a value, so walk lets them by.
    static bool Annotation(const QString& k)
    {
        static const QSet<QString> words{QStringLiteral("description"), QStringLiteral("title"), QStringLiteral("$comment"),
                                         QStringLiteral("$schema"), QStringLiteral("$id")};
        return words.contains(k);
    }

    // Follows only references of the form #/$defs/name, with the rest of ref taken as one key.
    // Anything else, or a name not found, gives an empty object, which the callers treat as a
    // fault.
    QJsonObject resolve(const QString& ref) const
    {
        const QString prefix = QStringLiteral("#/$defs/");
        if (!ref.startsWith(prefix)) {
            return {};
        }
        return root_.value(QStringLiteral("$defs")).toObject().value(ref.mid(prefix.size())).toObject();
    }

    // Visits a schema and the schemas nested in it, adding to faults. at is the place in the
    // schema, such as "#/$defs/a/properties/b", not a place in a value.
    void walk(const QJsonValue& node, const QString& at, QStringList& faults) const
    {
        const QJsonObject s = node.toObject();
        if (!node.isObject()) {
            faults << at + QStringLiteral(": not a schema object");
            return;
        }
        for (auto it = s.begin(); it != s.end(); ++it) {
            const QString k = it.key();
            const QString here = at + QLatin1Char('/') + k;
            if (k == QLatin1String("properties")) {
                const QJsonObject p = it.value().toObject();
                // The keys here are property names, not keywords, so only their values are walked.
                // A property called "format" is therefore no fault.
                for (auto q = p.begin(); q != p.end(); ++q) {
                    walk(q.value(), here + QLatin1Char('/') + q.key(), faults);
                }
            } else if (k == QLatin1String("items")) {
                walk(it.value(), here, faults);
            } else if (k == QLatin1String("oneOf") || k == QLatin1String("anyOf")) {
                const QJsonArray branches = it.value().toArray();
                for (qsizetype i = 0; i < branches.size(); ++i) {
                    walk(branches[i], here + QLatin1Char('/') + QString::number(i), faults);
                }
            } else if (k == QLatin1String("$ref")) {
                // The target is looked up but not walked: SchemaFaults walks every definition
                // anyway, and following it would never end for a definition that refers to itself.
                if (resolve(it.value().toString()).isEmpty()) {
                    faults << here + QStringLiteral(": leads nowhere");
                }
            } else if (k == QLatin1String("additionalProperties")) {
                // false: no other key; a schema: every other key's value (a map).
                if (it.value().isObject()) {
                    walk(it.value(), here, faults);
                } else if (it.value() != QJsonValue(false)) {
                    faults << here + QStringLiteral(": only false or a schema is checked");
                }
            } else if (!Annotation(k) && k != QLatin1String("type") && k != QLatin1String("required") &&
                       k != QLatin1String("enum") && k != QLatin1String("const") && k != QLatin1String("minimum") &&
                       k != QLatin1String("maximum") && k != QLatin1String("minItems") && k != QLatin1String("maxItems")) {
                faults << here + QStringLiteral(": a keyword this check does not know");
            }
        }
    }

    static bool IsInteger(const QJsonValue& v)
    {
        const double d = v.toDouble();
        return v.isDouble() && std::isfinite(d) && std::floor(d) == d;
    }

    static bool HasType(const QJsonValue& v, const QString& type)
    {
        if (type == QLatin1String("object")) return v.isObject();
        if (type == QLatin1String("array")) return v.isArray();
        if (type == QLatin1String("string")) return v.isString();
        if (type == QLatin1String("number")) return v.isDouble();
        if (type == QLatin1String("integer")) return IsInteger(v);
        if (type == QLatin1String("boolean")) return v.isBool();
        if (type == QLatin1String("null")) return v.isNull();
        // A type name outside the list matches nothing, so a misspelt type shows up as a fault of
        // the value.
        return false;
    }

    // The value as JSON text for a fault message, objects and arrays cut to 120 characters.
    static QString Shown(const QJsonValue& v)
    {
        if (v.isObject() || v.isArray()) {
            return QString::fromUtf8(v.isObject() ? QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact))
                .left(120);
        }
        // QJsonDocument takes only an object or an array at its top, so a plain value is wrapped
        // in an array and the brackets are cut off again: 5 becomes [5], then 5.
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    // Holds v against s and appends what does not fit, calling itself for nested values,
    // references and branches. Apart from a missing schema or a wrong type it goes on after a
    // fault, so one run reports them all.
    void check(const QJsonValue& v, const QJsonObject& s, const QString& at, QStringList& faults) const
    {
        // An empty schema is a fault here, although JSON Schema lets it accept anything: it is
        // also what resolve gives for a reference that leads nowhere.
        if (s.isEmpty()) {
            faults << at + QStringLiteral(": no schema here");
            return;
        }
        if (s.contains(QStringLiteral("$ref"))) {
            // No return after this: keywords that stand beside the $ref are checked as well.
            check(v, resolve(s.value(QStringLiteral("$ref")).toString()), at, faults);
        }
        if (s.contains(QStringLiteral("type"))) {
            const QJsonValue t = s.value(QStringLiteral("type"));
            // type may be one name or a list of them. A single name is wrapped so that the loop
            // serves both, and one match is enough.
            const QJsonArray types = t.isArray() ? t.toArray() : QJsonArray{t};
            bool any = false;
            for (const QJsonValue type : types) {
                any = any || HasType(v, type.toString());
            }
            if (!any) {
                faults << QStringLiteral("%1: %2 is not of type %3").arg(at, Shown(v), Shown(t));
                // With the wrong type the remaining rules would only add faults that follow from
                // this one.
                return;
            }
        }
        if (s.contains(QStringLiteral("const")) && v != s.value(QStringLiteral("const"))) {
            faults << QStringLiteral("%1: %2 is not %3").arg(at, Shown(v), Shown(s.value(QStringLiteral("const"))));
        }
        if (s.contains(QStringLiteral("enum")) && !s.value(QStringLiteral("enum")).toArray().contains(v)) {
            faults << QStringLiteral("%1: %2 is none of %3").arg(at, Shown(v), Shown(s.value(QStringLiteral("enum"))));
        }
        // The bounds apply to numbers only and are inclusive: with a minimum of 1, the value 1
        // passes. Any other type passes them by, and it is for type to refuse it.
        if (v.isDouble()) {
            if (s.contains(QStringLiteral("minimum")) && v.toDouble() < s.value(QStringLiteral("minimum")).toDouble()) {
                faults << QStringLiteral("%1: %2 below the minimum").arg(at, Shown(v));
            }
            if (s.contains(QStringLiteral("maximum")) && v.toDouble() > s.value(QStringLiteral("maximum")).toDouble()) {
                faults << QStringLiteral("%1: %2 above the maximum").arg(at, Shown(v));
            }
        }
        if (v.isArray()) {
            const QJsonArray a = v.toArray();
            if (s.contains(QStringLiteral("minItems")) && a.size() < s.value(QStringLiteral("minItems")).toInt()) {
                faults << QStringLiteral("%1: %2 items, fewer than allowed").arg(at).arg(a.size());
            }
            if (s.contains(QStringLiteral("maxItems")) && a.size() > s.value(QStringLiteral("maxItems")).toInt()) {
                faults << QStringLiteral("%1: %2 items, more than allowed").arg(at).arg(a.size());
            }
            if (s.contains(QStringLiteral("items"))) {
                for (qsizetype i = 0; i < a.size(); ++i) {
                    check(a[i], s.value(QStringLiteral("items")).toObject(), QStringLiteral("%1[%2]").arg(at).arg(i), faults);
                }
            }
        }
        if (v.isObject()) {
            const QJsonObject o = v.toObject();
            const QJsonObject properties = s.value(QStringLiteral("properties")).toObject();
            // A schema without "required" gives an empty array here, so no key is demanded.
            for (const QJsonValue r : s.value(QStringLiteral("required")).toArray()) {
                if (!o.contains(r.toString())) {
                    faults << QStringLiteral("%1: the key \"%2\" is missing").arg(at, r.toString());
                }
            }
            for (auto it = o.begin(); it != o.end(); ++it) {
                // The order matters: a key with its own entry in properties is held to that entry,
                // and only the others fall to additionalProperties.
                if (properties.contains(it.key())) {
                    check(it.value(), properties.value(it.key()).toObject(), at + QLatin1Char('.') + it.key(), faults);
                } else if (s.value(QStringLiteral("additionalProperties")).isObject()) {
                    check(it.value(), s.value(QStringLiteral("additionalProperties")).toObject(), at + QLatin1Char('.') + it.key(), faults);
                } else if (s.contains(QStringLiteral("additionalProperties"))) {
                    faults << QStringLiteral("%1: the key \"%2\" is not in the schema").arg(at, it.key());
                }
            }
        }
        for (const char* combination : {"oneOf", "anyOf"}) {
            const QString name = QLatin1String(combination);
            if (!s.contains(name)) {
                continue;
            }
            int matched = 0;
            QStringList nearest;
            for (const QJsonValue branch : s.value(name).toArray()) {
                // Each branch gets its own list, so the faults of a branch that does not match
                // stay out of the result as long as another one does.
                QStringList branchFaults;
                check(v, branch.toObject(), at, branchFaults);
                if (branchFaults.isEmpty()) {
                    ++matched;
                } else if (nearest.isEmpty() || branchFaults.size() < nearest.size()) {
                    nearest = branchFaults;
                }
            }
            if (matched == 0) {
                faults << QStringLiteral("%1: matches none of %2; nearest: %3").arg(at, name, nearest.join(QStringLiteral("; ")));
            } else if (matched > 1 && name == QLatin1String("oneOf")) {
                faults << QStringLiteral("%1: matches %2 of oneOf").arg(at).arg(matched);
            }
        }
    }

    QJsonObject root_;
};

}  // namespace servetest
