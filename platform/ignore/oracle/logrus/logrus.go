// Stands in for the logging package the matcher imports: the oracle needs
// no log output, and nothing else has to be fetched to build it.
package logrus

func Debugf(format string, args ...interface{}) {}
func Errorf(format string, args ...interface{}) {}
