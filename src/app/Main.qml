import Korvu.Main

MainWindow {}
