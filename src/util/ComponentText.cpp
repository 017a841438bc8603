/*
 * Looks up a text through Qt's meta-object system. It walks every descendant of form, since
 * findChildren searches recursively, and stops at the first one whose exact class name matches. It
 * then reads the named property, or a property of the object that this property holds.
 */
#include "util/GlobalModule.h"

#include <QObject>
#include <QVariant>

namespace rt {

QString FindComponentText(const QObject *form, const QString &className, const QString &property,
                          const QString &subProperty)
{
    if (!form)
        return {};
    const auto children = form->findChildren<QObject *>();
    for (const QObject *child : children) {
        // The runtime class name must match exactly, so an object of a subclass is passed over.
        if (QString::fromLatin1(child->metaObject()->className()) != className)
            continue;
        // The search ends at the first object of the class, found or not.
        const QByteArray name = property.toUtf8();
        if (child->metaObject()->indexOfProperty(name.constData()) < 0)
            return {};
        const QVariant value = child->property(name.constData());
        if (subProperty.isEmpty())
            return value.toString();
        // A property holding anything other than a QObject pointer gives null here, and the result
        // is empty.
        const auto *object = value.value<QObject *>();
        if (!object)
            return {};
        const QByteArray sub = subProperty.toUtf8();
        if (object->metaObject()->indexOfProperty(sub.constData()) < 0)
            return {};
        return object->property(sub.constData()).toString();
    }
    return {};
}

} // namespace rt
